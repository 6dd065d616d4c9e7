#include "platform/file_output.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_identity.h"
#include "platform/file_metadata.h"
#include "platform/file_output_seam.h"
#include "platform/name_spelling.h"
#include "platform/stale_temporaries.h"
#include "platform/standard_streams.h"
#include "platform/system_random.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

constexpr std::array kCleanupSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// How much is written before the disk writes are started, so that the flush at commit() has
// little left to wait for; without it a file that fits in the page cache would be written out
// only by that flush, after all the reading and enciphering.
constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;
constexpr int kNameAttempts = 100;
constexpr int kMaxLinkHops = 40;  // as the kernel's ELOOP limit

std::atomic<bool> g_namedTemporaries{false};

// A temporary name in a folder, as a signal handler needs it to remove the file: a descriptor of
// the folder, so that a change of working folder does not matter, and a short name.
struct TemporaryName {
    int folderFd = -1;
    std::array<char, 24> name{};

    [[nodiscard]] bool empty() const { return name[0] == '\0'; }
};

// The temporary names that a cleanup signal removes. A signal handler may only read lock-free
// atomics and call async-signal-safe functions (unlinkat is one), so this is a fixed table of
// pointers to names the open outputs own, larger than any run keeps waiting. An output that finds
// no free slot still works; only its name would outlive a signal.
//
// Outputs are made and committed on several threads at once (command/file_run.h), and a signal
// may run the handler on any of them while the others go on. Two counters keep the handler and
// those threads apart, each written before the other is read (sequentially consistent): a
// thread about to make a name counts itself in g_naming and looks at g_cleaningUp; the handler
// sets g_cleaningUp and waits for g_naming to drop to zero before it reads the table. So either
// the handler sees the name registered, or the thread sees the cleanup and makes no name. A
// thread that takes a name out of the table looks at g_cleaningUp before it may free the name,
// and when the handler may be reading it, waits for the end of the process instead.
std::array<std::atomic<const TemporaryName*>, FileOutput::kCleanupCapacity> g_registered{};
static_assert(std::atomic<const TemporaryName*>::is_always_lock_free);
std::atomic<bool> g_cleaningUp{false};
std::atomic<int> g_naming{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

[[noreturn]] void awaitTheEnd() {
    for (;;) {
        ::pause();
    }
}

// Counts the calling thread among those making a temporary name, for as long as it lives; waits
// for the end of the process instead when a cleanup has begun.
class NamingTemporary {
public:
    NamingTemporary() {
        g_naming.fetch_add(1);
        if (g_cleaningUp.load()) {
            g_naming.fetch_sub(1);
            awaitTheEnd();
        }
    }
    ~NamingTemporary() { g_naming.fetch_sub(1); }
    NamingTemporary(const NamingTemporary&) = delete;
    NamingTemporary& operator=(const NamingTemporary&) = delete;
};

void registerName(const TemporaryName* name) {
    for (auto& slot : g_registered) {
        const TemporaryName* expected = nullptr;
        if (slot.compare_exchange_strong(expected, name)) {
            return;
        }
    }
}

void unregisterName(const TemporaryName* name) {
    for (auto& slot : g_registered) {
        const TemporaryName* expected = name;
        if (slot.compare_exchange_strong(expected, nullptr)) {
            if (g_cleaningUp.load()) {
                // The handler may have read the pointer before it was taken out, and be reading
                // the name now: it must outlive the process.
                awaitTheEnd();
            }
            return;
        }
    }
}

extern "C" void removeOutputTemporariesAndDie(int signalNumber) {
    g_cleaningUp.store(true);
    // A name being made on another thread is registered in a moment; a thread stuck in the file
    // system (a hung network mount) is not waited for longer than a second.
    for (int waited = 0; g_naming.load() > 0 && waited < 1000; ++waited) {
        const timespec millisecond{0, 1000000};
        ::nanosleep(&millisecond, nullptr);
    }
    for (auto& slot : g_registered) {
        if (const TemporaryName* temporary = slot.load()) {
            ::unlinkat(temporary->folderFd, temporary->name.data(), 0);
        }
    }
    // SA_RESETHAND has put back the default action; the signal is blocked while this handler
    // runs, so it is delivered, and ends the process, as soon as the handler returns.
    ::raise(signalNumber);
}

// Holds back the cleanup signals while a name is made and registered, so that a temporary name
// is never on disk without being in the table above.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signalNumber : kCleanupSignals) {
            sigaddset(&blocked, signalNumber);
        }
        pthread_sigmask(SIG_BLOCK, &blocked, &m_previous);
    }
    ~CleanupSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
    CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

private:
    sigset_t m_previous{};
};

[[noreturn]] void fail(const fs::path& path, std::error_code reason) {
    throw FileError(FileRole::Output, path, reason);
}

[[noreturn]] void fail(const fs::path& path, int error) {
    fail(path, std::error_code(error, std::generic_category()));
}

[[noreturn]] void fail(const fs::path& path, FileProblem problem) {
    fail(path, make_error_code(problem));
}

std::string procPathOf(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Links the unnamed file fd, which self names in /proc, into folderFd as name; returns 0 or the
// errno.
int linkUnnamed(const std::string& self, int fd, int folderFd, const char* name) {
    if (::linkat(AT_FDCWD, self.c_str(), folderFd, name, AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    if (errno == ENOENT) {
        // No /proc: this way needs CAP_DAC_READ_SEARCH.
        if (::linkat(fd, "", folderFd, name, AT_EMPTY_PATH) == 0) {
            return 0;
        }
    }
    return errno;
}

// True when something is mounted on the file (a bind mount): a rename over it fails with EBUSY.
bool isMountPoint(int fd) {
    struct statx status {};
    return ::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &status) == 0 &&
           (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// True when the folder is append-only (chattr +a): names may be added, none removed or replaced.
bool isAppendOnlyFolder(int folderFd) {
    int flags = 0;
    return ::ioctl(folderFd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

// A fresh ".kestrune-XXXXXX": short and not made from the target's name, so that any name the
// file system takes can be a target.
void makeRandomName(TemporaryName& temporary) {
    static constexpr std::string_view kLetters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<std::uint8_t, kTemporaryRandomLength> random{};
    SystemRandomBytes(random);
    auto out = std::copy(kTemporaryPrefix.begin(), kTemporaryPrefix.end(), temporary.name.begin());
    for (const std::uint8_t byte : random) {
        *out++ = kLetters[byte % kLetters.size()];
    }
    *out = '\0';
}

// The file that path finally names: symbolic links are followed, so that a link stays a link and
// its destination is replaced. A dangling link gives the name it points to.
fs::path followLinks(const fs::path& path) {
    fs::path current = path;
    for (int hops = 0;; ++hops) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return current;
        }
        if (hops == kMaxLinkHops) {
            fail(path, ELOOP);
        }
        std::string destination(256, '\0');
        for (;;) {
            const ssize_t length =
                ::readlink(current.c_str(), destination.data(), destination.size());
            if (length < 0) {
                fail(path, errno);
            }
            if (static_cast<std::size_t>(length) < destination.size()) {
                destination.resize(static_cast<std::size_t>(length));
                break;
            }
            destination.resize(destination.size() * 2);
        }
        const fs::path link(destination);
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
}

}  // namespace

void UseNamedTemporariesForTesting(bool named) {
    g_namedTemporaries = named;
}

struct FileOutput::State {
    fs::path path;  // as the caller gave it
    int fd = -1;
    bool ownsFd = true;  // false for standard output
    bool terminal = false;
    bool replaces = false;
    bool failed = false;
    bool finished = false;  // committed or discarded

    // A replacement only.
    fs::path folder;  // the target's folder, as messages name it
    int folderFd = -1;
    bool folderSyncable = false;  // folderFd is not an O_PATH descriptor
    dev_t folderDevice = 0;
    std::string targetName;   // in that folder, links followed
    int oldFd = -1;           // O_PATH descriptor of the replaced file; -1 for a new name
    bool unnamed = false;     // fd is an O_TMPFILE file that has no name yet
    TemporaryName temporary;  // the temporary's name while it has one (registered)
    std::uint64_t written = 0;
    std::uint64_t writebackStart = 0;
    std::vector<std::uint8_t> start;  // the first kKeptStart bytes given to write()

    // What the result may not replace, checked again before it takes its name.
    bool newOnly = false;
    std::shared_ptr<const FileIdentities> runInputs;
    std::optional<FileIdentity> mayReplace;
    FileIdentity oldIdentity;  // the replaced file, while oldFd is open
    bool foldsCase = false;    // the folder's file system may take two spellings for one name

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { release(); }

    // Removes the temporary's name, if it has one; returns the name when it could not be removed.
    std::string removeTemporaryName() noexcept {
        std::string left;
        if (!temporary.empty()) {
            if (::unlinkat(folderFd, temporary.name.data(), 0) != 0 && errno != ENOENT) {
                left = temporary.name.data();
            }
            unregisterName(&temporary);
            temporary.name[0] = '\0';
        }
        return left;
    }

    // Closes everything and removes the temporary's name, if it has one; returns the name when it
    // could not be removed.
    std::string release() noexcept {
        if (fd >= 0 && ownsFd) {
            ::close(fd);
        }
        fd = -1;
        std::string left = removeTemporaryName();
        for (int* descriptor : {&folderFd, &oldFd}) {
            if (*descriptor >= 0) {
                ::close(*descriptor);
                *descriptor = -1;
            }
        }
        return left;
    }

    // Releases and throws: nothing of this output is left, or the error names what is.
    [[noreturn]] void abandon(std::error_code reason) {
        const std::string left = release();
        finished = true;
        FileError error(FileRole::Output, path, reason);
        if (!left.empty()) {
            error.setLeftBehind(folder / left);
        }
        throw error;
    }
    [[noreturn]] void abandonWithErrno() { abandon({errno, std::generic_category()}); }

    // The new file has its name. Without flushFolder the folder stays open for the caller's
    // flush (FileOutput::commitFlushed()).
    void finishCommit(bool flushFolder = true) noexcept {
        if (flushFolder && folderSyncable) {
            // Makes the new name durable. The new file is in place whatever this says.
            ::fsync(folderFd);
        }
        const int keptFolderFd = flushFolder ? -1 : std::exchange(folderFd, -1);
        release();
        folderFd = keptFolderFd;
        finished = true;
    }

    // A folder that refuses a new file is named in the error: the target may well be writable.
    [[noreturn]] void failToCreate(int error) {
        if (error != EACCES) {
            fail(path, error);
        }
        FileError refused(FileRole::Output, path, make_error_code(FileProblem::FolderNotWritable));
        refused.setFolder(folder);
        throw refused;
    }

    [[nodiscard]] bool isRunInput(const FileIdentity& identity) const {
        return runInputs && runInputs->contains(identity) && identity != mayReplace;
    }

    // The error when the replaced file is one of the run's inputs, or, where the folder takes
    // another spelling of its name for it, the file listed under that spelling is.
    [[nodiscard]] std::error_code targetIsInput() const {
        if (isRunInput(oldIdentity)) {
            return make_error_code(FileProblem::OutputIsInput);
        }
        if (foldsCase && runInputs) {
            const std::optional<std::string> listed = ListedSpelling(folderFd, targetName);
            struct stat status {};
            if (listed && *listed != targetName &&
                ::fstatat(folderFd, listed->c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                isRunInput(IdentityOf(status))) {
                return make_error_code(FileProblem::OutputIsInput);
            }
        }
        return {};
    }

    // Just before the rename over the replaced file: the name must still find that file, and it
    // must still be no input of the run. Returns false when the name finds nothing now.
    bool checkTargetAgain() {
        struct stat now {};
        if (::fstatat(folderFd, targetName.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                return false;
            }
            abandonWithErrno();
        }
        if (IdentityOf(now) != oldIdentity) {
            abandon(make_error_code(FileProblem::ReplacedMeanwhile));
        }
        if (const std::error_code error = targetIsInput()) {
            abandon(error);
        }
        return true;
    }

    // Gives the finished named temporary the new name, never over a file that took it meanwhile.
    void renameToNewName() {
        if (::renameat2(folderFd, temporary.name.data(), folderFd, targetName.c_str(),
                        RENAME_NOREPLACE) == 0) {
            return;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            abandon(errno == EEXIST ? make_error_code(FileProblem::TargetExists)
                                    : std::error_code(errno, std::generic_category()));
        }
        // No RENAME_NOREPLACE here: a second name made with link() fails if the name is taken.
        if (::linkat(folderFd, temporary.name.data(), folderFd, targetName.c_str(), 0) == 0) {
            ::unlinkat(folderFd, temporary.name.data(), 0);
            return;
        }
        if (errno == EEXIST) {
            abandon(make_error_code(FileProblem::TargetExists));
        }
        // Neither (exFAT has no links): the best such a file system allows is a look first.
        struct stat taken {};
        if (::fstatat(folderFd, targetName.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
            abandon(make_error_code(FileProblem::TargetExists));
        }
        if (::renameat(folderFd, temporary.name.data(), folderFd, targetName.c_str()) != 0) {
            abandonWithErrno();
        }
    }

    // mode is what the file is made with, the umask or the folder's default ACL applied by the
    // kernel; a named temporary keeps it, so it is never wider than the finished file.
    void createTemporary(mode_t mode) {
        temporary.folderFd = folderFd;
        if (!g_namedTemporaries) {
            fd = ::openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
            if (fd >= 0) {
                // Held from the start: a kill between its naming and its rename leaves a name
                // that the next run recognises as nobody's.
                HoldTemporary(fd);
                unnamed = true;
                return;
            }
            // The file system has no unnamed files.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
                failToCreate(errno);
            }
        }
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            makeRandomName(temporary);
            const CleanupSignalsBlocked blocked;
            const NamingTemporary naming;
            // Readable by nobody else while it has a name and holds a part of the result.
            fd = ::openat(folderFd, temporary.name.data(),
                          O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0) {
                HoldTemporary(fd);
                registerName(&temporary);
                return;
            }
            const int error = errno;
            temporary.name[0] = '\0';
            if (error != EEXIST) {
                failToCreate(error);
            }
        }
        fail(path, EEXIST);
    }

    // Gives the unnamed file a temporary name of its own and renames it over the target at
    // once, with no other system call between the two: SIGKILL cannot be caught, and the shorter
    // the time that name exists, the less likely a kill leaves it behind.
    void nameAndReplace() {
        const std::string self = procPathOf(fd);
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            makeRandomName(temporary);
            int error = 0;
            {
                const CleanupSignalsBlocked blocked;
                const NamingTemporary naming;
                error = linkUnnamed(self, fd, folderFd, temporary.name.data());
                if (error == 0) {
                    registerName(&temporary);
                    unnamed = false;
                    if (::renameat(folderFd, temporary.name.data(), folderFd, targetName.c_str()) ==
                        0) {
                        unregisterName(&temporary);
                        temporary.name[0] = '\0';
                        return;
                    }
                    error = errno;
                }
            }
            if (!unnamed) {
                // Named, and not renamed: the name goes with the rest.
                abandon(error == EBUSY ? make_error_code(FileProblem::TargetIsMountPoint)
                                       : std::error_code(error, std::generic_category()));
            }
            temporary.name[0] = '\0';
            if (error != EEXIST) {
                abandon({error, std::generic_category()});
            }
        }
        abandon({EEXIST, std::generic_category()});
    }
};

FileOutput::FileOutput(std::unique_ptr<State> state) : m_state(std::move(state)) {}
FileOutput::FileOutput(FileOutput&&) noexcept = default;

FileOutput& FileOutput::operator=(FileOutput&& other) noexcept {
    if (this != &other) {
        discard();
        m_state = std::move(other.m_state);
    }
    return *this;
}

FileOutput::~FileOutput() {
    discard();
}

namespace {

// Refuses an output that is the input's own storage: writing there would read back what was just
// written (`cmd f >> f` runs until the disk is full). A stream (FIFO, terminal) is not storage.
void refuseInput(const fs::path& path, const FileInput* input, int fd, const struct stat& status) {
    if (input != nullptr && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) &&
        input->isSameFileAs(fd)) {
        fail(path, FileProblem::OutputIsInput);
    }
}

}  // namespace

FileOutput FileOutput::open(const fs::path& path, const FileInput* input, OpenOptions options) {
    if (path.empty()) {
        fail(path, ENOENT);
    }
    auto state = std::make_unique<State>();
    state->path = path;
    state->newOnly = options.newFileOnly;
    state->runInputs = options.runInputs;
    state->mayReplace = options.mayReplace;

    // The file the name finds now, through links and descriptors (/dev/fd/3 is what this
    // process has open as 3 at this moment, an input perhaps): what is checked against the inputs.
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) {
        fail(path, errno);
    }
    if (exists && (S_ISREG(existing.st_mode) || S_ISBLK(existing.st_mode)) &&
        state->isRunInput(IdentityOf(existing))) {
        fail(path, FileProblem::OutputIsInput);
    }
    if (exists && options.newFileOnly) {
        fail(path, FileProblem::TargetExists);
    }
    if (exists && options.regularFileOnly && !S_ISREG(existing.st_mode)) {
        fail(path, S_ISDIR(existing.st_mode) ? make_error_code(std::errc::is_a_directory)
                                             : make_error_code(FileProblem::NotRegularFile));
    }
    if (exists && !options.regularFileOnly) {
        // The process's standard output or error under another name (/dev/stdout, /dev/stderr,
        // /proc/self/fd/2, or the file it was redirected to): written where the shell put it, so
        // that `2>> log` appends instead of losing the log's earlier lines.
        for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
            struct stat standard {};
            if (::fstat(stream, &standard) == 0 && IdentityOf(standard) == IdentityOf(existing)) {
                if (stream == STDOUT_FILENO && StandardStreamWasClosed(STDOUT_FILENO)) {
                    fail(path, FileProblem::StandardOutputClosed);
                }
                refuseInput(path, input, stream, standard);
                state->fd = stream;
                state->ownsFd = false;
                state->terminal = ::isatty(stream) == 1;
                return FileOutput(std::move(state));
            }
        }
        if (S_ISDIR(existing.st_mode)) {
            fail(path, EISDIR);
        }
        if (!S_ISREG(existing.st_mode)) {
            // A device, FIFO or socket: renaming over it would replace it, not write to it.
            state->fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (state->fd < 0) {
                fail(path, errno);
            }
            refuseInput(path, input, state->fd, existing);
            state->terminal = ::isatty(state->fd) == 1;
            return FileOutput(std::move(state));
        }
    }

    state->replaces = true;
    const fs::path target = followLinks(path);
    state->targetName = target.filename().string();
    if (state->targetName.empty() || state->targetName == "." || state->targetName == "..") {
        fail(path, EISDIR);
    }
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        // As the shell refuses `> file` for a file its user may not write; root passes.
        fail(path, errno == EACCES ? make_error_code(FileProblem::TargetWriteProtected)
                                   : std::error_code(errno, std::generic_category()));
    }

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    state->folder = folder;
    state->folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    state->folderSyncable = state->folderFd >= 0;
    if (state->folderFd < 0 && errno == EACCES) {
        // A folder that may be written and searched but not listed: everything works but its
        // final flush.
        state->folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (state->folderFd < 0) {
        fail(path, errno);
    }
    struct stat folderStatus {};
    if (::fstat(state->folderFd, &folderStatus) == 0) {
        state->folderDevice = folderStatus.st_dev;
        if (state->isRunInput(IdentityOf(folderStatus))) {
            fail(path, FileProblem::OutputIsInput);
        }
    }
    state->foldsCase = state->runInputs && MayFoldCase(state->folderFd);

    struct stat old {};
    if (exists) {
        state->oldFd =
            ::openat(state->folderFd, state->targetName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (state->oldFd < 0 || ::fstat(state->oldFd, &old) != 0) {
            fail(path, errno);
        }
        if (!S_ISREG(old.st_mode)) {
            // Replaced by something else since the first look.
            if (S_ISDIR(old.st_mode)) {
                fail(path, EISDIR);
            }
            fail(path, FileProblem::ReplacedMeanwhile);
        }
        state->oldIdentity = IdentityOf(old);
        if (state->oldIdentity != IdentityOf(existing)) {
            // The name that links and descriptors led to is another file now, or never was
            // the one they name (a descriptor of a removed file).
            fail(path, FileProblem::ReplacedMeanwhile);
        }
        if (const std::error_code error = state->targetIsInput()) {
            fail(path, error);
        }
        if (old.st_nlink > 1) {
            fail(path, FileProblem::TargetHasOtherLinks);
        }
        if (isMountPoint(state->oldFd)) {
            fail(path, FileProblem::TargetIsMountPoint);
        }
        if (isAppendOnlyFolder(state->folderFd)) {
            // The rename over the old name would fail, and the finished temporary could not be
            // removed: a plaintext left in a folder that keeps everything.
            fail(path, FileProblem::FolderAppendOnly);
        }
    }

    // A new name gets what cp gives a copy of the input: the input's permissions, narrowed by the
    // umask or the folder's default ACL, as the kernel applies them to any new file. A
    // replacement is private until it gets the old file's at commit().
    const mode_t newMode = input != nullptr ? input->permissionsForNewFile() : 0666;
    if (state->folderSyncable) {
        RemoveStaleTemporaries(state->folderFd);
    }
    state->createTemporary(exists ? 0600 : newMode);
    if (exists) {
        OwnershipKept kept;
        if (const std::error_code error = KeepOwnership(state->fd, old, kept)) {
            fail(path, error);
        }
        if (WidensAccess(old, state->oldFd, kept)) {
            fail(path, FileProblem::OwnerNotKept);
        }
    }
    return FileOutput(std::move(state));
}

FileOutput FileOutput::standardOutput(const FileInput* input) {
    if (StandardStreamWasClosed(STDOUT_FILENO)) {
        fail({}, FileProblem::StandardOutputClosed);
    }
    struct stat standardOut {};
    if (::fstat(STDOUT_FILENO, &standardOut) != 0) {
        fail({}, errno);
    }
    refuseInput({}, input, STDOUT_FILENO, standardOut);
    auto state = std::make_unique<State>();
    state->fd = STDOUT_FILENO;
    state->ownsFd = false;
    state->terminal = ::isatty(STDOUT_FILENO) == 1;
    return FileOutput(std::move(state));
}

const fs::path& FileOutput::path() const {
    return m_state->path;
}

bool FileOutput::isTerminal() const {
    return m_state->terminal;
}

bool FileOutput::replacesTarget() const {
    return m_state->replaces;
}

std::uint64_t FileOutput::bytesWritten() const {
    return m_state->written;
}

std::span<const std::uint8_t> FileOutput::start() const {
    return m_state->start;
}

void FileOutput::write(std::span<const std::uint8_t> bytes) {
    State& state = *m_state;
    if (state.finished || state.failed) {
        fail(state.path, EBADF);
    }
    if (state.start.size() < kKeptStart) {
        const std::size_t kept = std::min(bytes.size(), kKeptStart - state.start.size());
        state.start.insert(state.start.end(), bytes.begin(),
                           bytes.begin() + static_cast<std::ptrdiff_t>(kept));
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(state.fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            state.failed = true;
            // A file that takes no byte at all has no room left.
            fail(state.path, written < 0 ? errno : ENOSPC);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        state.written += static_cast<std::uint64_t>(written);
    }
    if (state.replaces && state.written - state.writebackStart >= kWritebackStep) {
        // A hint: where it fails, the flush at commit() does all the work.
        ::sync_file_range(state.fd, static_cast<off_t>(state.writebackStart),
                          static_cast<off_t>(state.written - state.writebackStart),
                          SYNC_FILE_RANGE_WRITE);
        state.writebackStart = state.written;
    }
}

void FileOutput::commit() {
    commitReplacement(true);
}

void FileOutput::commitFlushed() {
    commitReplacement(false);
}

bool FileOutput::flushFileSystem() noexcept {
    const State& state = *m_state;
    return state.replaces && state.folderSyncable && state.folderFd >= 0 &&
           ::syncfs(state.folderFd) == 0;
}

bool FileOutput::onFileSystemOf(const FileOutput& other) const {
    return m_state->replaces && other.m_state->replaces &&
           m_state->folderDevice == other.m_state->folderDevice;
}

void FileOutput::commitReplacement(bool flush) {
    State& state = *m_state;
    if (state.finished || state.failed) {
        state.abandon({EBADF, std::generic_category()});
    }
    if (!state.replaces) {
        // Written straight through; a device's or pipe's own buffering is its reader's business.
        const bool closed = !state.ownsFd || ::close(state.fd) == 0;
        state.fd = -1;
        state.finished = true;
        if (!closed) {
            fail(state.path, errno);
        }
        return;
    }
    if (state.oldFd >= 0) {
        if (const std::error_code error = CopyPermissionsAndAttributes(state.oldFd, state.fd)) {
            state.abandon(error);
        }
    }
    if (flush && ::fsync(state.fd) != 0) {
        state.abandonWithErrno();
    }
    // A target removed meanwhile is a new name now.
    const bool replacing = state.oldFd >= 0 && state.checkTargetAgain();
    if (!replacing && state.unnamed) {
        // A new name: the finished file gets it directly. No temporary name ever exists, so an
        // append-only folder takes the file, a kill leaves nothing, and a name made meanwhile by
        // someone else is kept.
        if (const int error = linkUnnamed(procPathOf(state.fd), state.fd, state.folderFd,
                                          state.targetName.c_str())) {
            state.abandon(error == EEXIST ? make_error_code(FileProblem::TargetExists)
                                          : std::error_code(error, std::generic_category()));
        }
        state.finishCommit(flush);
        return;
    }
    if (!replacing) {
        state.renameToNewName();
    } else if (state.unnamed) {
        state.nameAndReplace();
    } else {
        if (::renameat(state.folderFd, state.temporary.name.data(), state.folderFd,
                       state.targetName.c_str()) != 0) {
            state.abandon(errno == EBUSY ? make_error_code(FileProblem::TargetIsMountPoint)
                                         : std::error_code(errno, std::generic_category()));
        }
    }
    // A signal between the rename and this line finds the name gone, which is harmless.
    unregisterName(&state.temporary);
    state.temporary.name[0] = '\0';
    state.finishCommit(flush);
}

void FileOutput::discard() noexcept {
    if (m_state && !m_state->finished) {
        m_state->release();
        m_state->finished = true;
    }
}

void FileOutput::installSignalHandlers() {
    for (const int signalNumber : kCleanupSignals) {
        struct sigaction previous {};
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = removeOutputTemporariesAndDie;
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        sigemptyset(&action.sa_mask);
        for (const int other : kCleanupSignals) {
            sigaddset(&action.sa_mask, other);
        }
        ::sigaction(signalNumber, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace kestrune
