#include "app/cli/output_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/cli/failure.h"

namespace kestrune::cli {
namespace {

std::error_code lastErrno() {
    return {errno, std::generic_category()};
}

bool isExistingSpecialFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
           !S_ISDIR(status.st_mode);
}

}  // namespace

OutputSink::OutputSink() : m_fd(STDOUT_FILENO), m_name("standard output") {}

OutputSink::OutputSink(const std::string& path) : m_name(quoted(path)) {
    if (isExistingSpecialFile(path)) {
        m_fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (m_fd < 0) {
            throw ioFailure("write", m_name, lastErrno());
        }
        m_ownsFd = true;
        return;
    }
    m_file = std::make_unique<AtomicFile>(path);
    if (!m_file->open()) {
        throw ioFailure("write", m_name, m_file->error());
    }
}

OutputSink::~OutputSink() {
    if (m_ownsFd) {
        ::close(m_fd);
    }
}

bool OutputSink::isTerminal() const {
    return m_fd >= 0 && isatty(m_fd) == 1;
}

void OutputSink::write(std::span<const std::uint8_t> bytes) {
    if (m_file) {
        if (!m_file->write(bytes)) {
            throw ioFailure("write", m_name, m_file->error());
        }
        return;
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            throw ioFailure("write", m_name, lastErrno());
        }
        if (written == 0) {
            throw ioFailure("write", m_name, std::make_error_code(std::errc::no_space_on_device));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void OutputSink::finish() {
    if (m_file) {
        if (!m_file->commit()) {
            throw ioFailure("write", m_name, m_file->error());
        }
        return;
    }
    if (m_ownsFd) {
        const int fd = m_fd;
        m_ownsFd = false;
        if (::close(fd) != 0 && errno != EINTR) {
            throw ioFailure("write", m_name, lastErrno());
        }
    }
}

}  // namespace kestrune::cli
