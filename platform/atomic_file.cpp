#include "platform/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <string>

namespace kestrune {
namespace {

std::error_code lastErrno() {
    return {errno, std::generic_category()};
}

constexpr std::array kTerminationSignals{SIGINT, SIGTERM, SIGHUP};

// The temporary files that a termination signal must remove. A signal handler may only read
// lock-free atomics and call async-signal-safe functions, so this is a fixed table of C-string
// pointers into the paths the open AtomicFiles own; a file that finds no free slot still works,
// it is just not removed on a signal.
std::array<std::atomic<const char*>, 16> g_temporaries{};
static_assert(std::atomic<const char*>::is_always_lock_free);

void registerTemporary(const char* path) {
    for (auto& slot : g_temporaries) {
        const char* expected = nullptr;
        if (slot.compare_exchange_strong(expected, path)) {
            return;
        }
    }
}

void unregisterTemporary(const char* path) {
    for (auto& slot : g_temporaries) {
        const char* expected = path;
        if (slot.compare_exchange_strong(expected, nullptr)) {
            return;
        }
    }
}

extern "C" void removeTemporariesAndDie(int signalNumber) {
    for (auto& slot : g_temporaries) {
        if (const char* path = slot.load()) {
            ::unlink(path);
        }
    }
    // SA_RESETHAND has put back the default action; the signal is blocked while this handler
    // runs, so it is delivered, and ends the process, as soon as the handler returns.
    ::raise(signalNumber);
}

// Holds back the termination signals for a few statements, so that a temporary file is never
// on disk without being in the table above.
class TerminationSignalsBlocked {
public:
    TerminationSignalsBlocked() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signalNumber : kTerminationSignals) {
            sigaddset(&blocked, signalNumber);
        }
        sigprocmask(SIG_BLOCK, &blocked, &m_previous);
    }
    ~TerminationSignalsBlocked() { sigprocmask(SIG_SETMASK, &m_previous, nullptr); }
    TerminationSignalsBlocked(const TerminationSignalsBlocked&) = delete;
    TerminationSignalsBlocked& operator=(const TerminationSignalsBlocked&) = delete;

private:
    sigset_t m_previous{};
};

std::filesystem::path folderOf(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : m_target(std::move(target)) {}

AtomicFile::~AtomicFile() {
    discard();
}

void AtomicFile::removeTemporariesOnTerminationSignals() {
    for (int signalNumber : kTerminationSignals) {
        struct sigaction previous {};
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndDie;
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        sigemptyset(&action.sa_mask);
        for (int other : kTerminationSignals) {
            sigaddset(&action.sa_mask, other);
        }
        sigaction(signalNumber, &action, nullptr);
    }
}

bool AtomicFile::open() {
    discard();
    m_error.clear();
    std::error_code ignored;
    if (std::filesystem::is_symlink(m_target, ignored)) {
        std::filesystem::path resolved = std::filesystem::weakly_canonical(m_target, ignored);
        if (!ignored) {
            m_target = std::move(resolved);
        }
    }
    struct stat existing {};
    if (::stat(m_target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        m_error = std::make_error_code(S_ISDIR(existing.st_mode) ? std::errc::is_a_directory
                                                                 : std::errc::invalid_argument);
        return false;
    }

    // Hidden, beside the target, so that the final rename stays within one file system.
    std::string name = m_target.filename().string();
    name.insert(0, 1, '.');
    name.append(".XXXXXX");
    std::string pattern = (folderOf(m_target) / name).string();

    const TerminationSignalsBlocked blocked;
    m_fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_error = lastErrno();
        return false;
    }
    m_temporary = pattern;
    registerTemporary(m_temporary.c_str());
    m_failed = false;
    return true;
}

bool AtomicFile::write(std::span<const std::uint8_t> bytes) {
    if (m_fd < 0 || m_failed) {
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A regular file that takes no byte at all has no room left.
            m_error =
                written < 0 ? lastErrno() : std::make_error_code(std::errc::no_space_on_device);
            m_failed = true;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool AtomicFile::commit() {
    if (m_fd < 0 || m_failed) {
        if (!m_error) {
            m_error = std::make_error_code(std::errc::bad_file_descriptor);
        }
        discard();
        return false;
    }
    struct stat existing {};
    if (::stat(m_target.c_str(), &existing) == 0) {
        if (existing.st_uid != geteuid() || existing.st_gid != getegid()) {
            // Keeping the owner is only possible for root (or, for the group, a member); anyone
            // else ends up owning the new file, as with any program that saves by replacing.
            if (fchown(m_fd, existing.st_uid, existing.st_gid) != 0 &&
                fchown(m_fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
                // Neither is allowed: the new file stays ours, which is not an error.
            }
        }
        // After fchown, which may clear the set-user-ID and set-group-ID bits.
        if (fchmod(m_fd, existing.st_mode & 07777) != 0) {
            m_error = lastErrno();
            discard();
            return false;
        }
    } else {
        // A new file gets the usual permissions for the user's umask, not mkstemp's 0600.
        const mode_t mask = umask(0);
        umask(mask);
        if (fchmod(m_fd, 0666 & ~mask) != 0) {
            m_error = lastErrno();
            discard();
            return false;
        }
    }
    const bool synced = fsync(m_fd) == 0;
    if (!synced) {
        m_error = lastErrno();
    }
    if (::close(m_fd) != 0 && synced) {
        m_error = lastErrno();
    }
    m_fd = -1;
    if (m_error) {
        discard();
        return false;
    }
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        m_error = lastErrno();
        discard();
        return false;
    }
    // Only now: a signal between the rename and this line finds the name gone, which is harmless.
    unregisterTemporary(m_temporary.c_str());
    m_temporary.clear();
    // Make the rename itself durable.
    const int folderFd = ::open(folderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
        unregisterTemporary(m_temporary.c_str());
        m_temporary.clear();
    }
}

}  // namespace kestrune
