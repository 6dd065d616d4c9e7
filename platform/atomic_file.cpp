#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace kestrune {
namespace {

std::error_code lastErrno() {
    return {errno, std::generic_category()};
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : m_target(std::move(target)) {}

AtomicFile::~AtomicFile() {
    discard();
}

bool AtomicFile::open() {
    std::filesystem::path folder = m_target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    // Hidden, beside the target, so that the final rename stays within one file system.
    std::string name = m_target.filename().string();
    name.insert(0, 1, '.');
    name.append(".XXXXXX");
    std::string pattern = (folder / name).string();
    m_fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_error = lastErrno();
        return false;
    }
    m_temporary = pattern;
    return true;
}

bool AtomicFile::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_error = lastErrno();
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool AtomicFile::commit() {
    struct stat existing {};
    if (::stat(m_target.c_str(), &existing) == 0) {
        if (fchmod(m_fd, existing.st_mode & 07777) != 0) {
            m_error = lastErrno();
            discard();
            return false;
        }
    } else {
        // A new file gets the usual permissions for the user's umask, not mkstemp's 0600.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(m_fd, 0666 & ~mask);
    }
    if (fsync(m_fd) != 0 || ::close(m_fd) != 0) {
        m_error = lastErrno();
        m_fd = -1;
        discard();
        return false;
    }
    m_fd = -1;
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        m_error = lastErrno();
        discard();
        return false;
    }
    m_temporary.clear();
    // Make the rename itself durable.
    std::filesystem::path folder = m_target.parent_path();
    const int folderFd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

void AtomicFile::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

}  // namespace kestrune
