/*
 * Reads a run's input through a raw descriptor. "-" borrows standard input, which the destructor
 * never closes; any other path is opened read-only, and the destructor closes it. Open and read
 * failures both carry the quoted name.
 */
#include "app/cli/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/cli/failure.h"

namespace kestrune::cli {
namespace {

std::error_code lastErrno() {
    return {errno, std::generic_category()};
}

}  // namespace

InputFile::InputFile(const std::string& path) {
    if (path == "-") {
        m_fd = STDIN_FILENO;
        m_name = "standard input";
        return;
    }
    m_name = quoted(path);
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        throw ioFailure("read", m_name, lastErrno());
    }
    m_owned = true;
    // Read ahead generously: the whole file goes through once, front to back.
    posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

InputFile::~InputFile() {
    if (m_owned) {
        ::close(m_fd);
    }
}

std::size_t InputFile::read(std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        // Only a signal interruption is retried. A result of zero bytes is returned as the end of
        // the input.
        if (errno != EINTR) {
            throw ioFailure("read", m_name, lastErrno());
        }
    }
}

}  // namespace kestrune::cli
