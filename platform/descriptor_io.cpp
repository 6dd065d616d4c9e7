#include "platform/descriptor_io.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/file_error.h"

namespace kestrune {

int WriteAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

DescriptorRead ReadAll(int fd, std::size_t limit) {
    DescriptorRead result;
    std::array<char, 4096> chunk{};
    for (;;) {
        // One byte past the limit is enough to know that there is more (bytes.size() <= limit
        // here, and this way round nothing overflows for a limit of SIZE_MAX).
        const std::size_t wanted = std::min(chunk.size() - 1, limit - result.bytes.size()) + 1;
        const ssize_t got = ::read(fd, chunk.data(), wanted);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            result.error = LastErrno();
            return result;
        }
        if (got == 0) {
            return result;
        }
        result.bytes.append(chunk.data(), static_cast<std::size_t>(got));
        if (result.bytes.size() > limit) {
            result.bytes.resize(limit);
            result.overLimit = true;
            return result;
        }
    }
}

}  // namespace kestrune
