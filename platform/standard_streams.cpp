#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>

namespace kestrune {
namespace {

std::array<std::atomic<bool>, 3> g_closed{};

}  // namespace

void ReserveStandardStreams() {
    for (int fd = 0; fd < 3; ++fd) {
        g_closed[static_cast<std::size_t>(fd)] = ::fcntl(fd, F_GETFD) < 0;
    }
    // The read end of a pipe without a writer: its own inode, so that no file the program opens
    // is taken for it; reading it gives nothing and writing to it fails with EBADF.
    for (int fd = 0; fd < 3; ++fd) {
        if (!g_closed[static_cast<std::size_t>(fd)]) {
            continue;
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            continue;
        }
        // The read end takes the lowest free number, this one; the write end goes, which may free
        // a later closed one again for its own turn.
        if (ends[0] != fd) {
            ::dup2(ends[0], fd);
            ::close(ends[0]);
        } else {
            ::fcntl(fd, F_SETFD, 0);
        }
        ::close(ends[1]);
    }
}

bool StandardStreamWasClosed(int fd) {
    return fd >= 0 && fd < 3 && g_closed[static_cast<std::size_t>(fd)];
}

}  // namespace kestrune
