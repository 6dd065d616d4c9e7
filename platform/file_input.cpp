#include "platform/file_input.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/file_identity.h"
#include "platform/mapped_reader.h"
#include "platform/standard_streams.h"

namespace kestrune {
namespace {

// Streams are read in pieces of this size.
constexpr std::size_t kReadSize = std::size_t{256} << 10;

struct Snapshot {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};

Snapshot snapshotOf(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

// A file of the kernel's own file systems, made up as it is read: its size is a guess (sysfs
// says 4096 for a line of text, /proc says 0), and it cannot be mapped.
bool isPseudoFile(int fd) {
    struct statfs fileSystem {};
    if (::fstatfs(fd, &fileSystem) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(fileSystem.f_type)) {
        case SYSFS_MAGIC:
        case PROC_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case BPF_FS_MAGIC:
        case EFIVARFS_MAGIC:
        case PSTOREFS_MAGIC:
            return true;
        default:
            return false;
    }
}

bool sameContentState(const Snapshot& a, const Snapshot& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

}  // namespace

struct FileInput::State {
    std::filesystem::path path;
    int fd = -1;
    bool ownsFd = false;
    bool regular = false;  // a regular file: its snapshot is checked
    bool mapped = false;   // read through mappings (a regular file with a known size)
    mode_t mode = 0;       // the file's type and permissions when opened
    Snapshot snapshot;
    std::uint64_t consumed = 0;

    // Mapped reading, started by the first next().
    std::unique_ptr<detail::MappedPieceReader> mapper;
    std::vector<std::uint8_t> headBytes;  // a copy of the first bytes, for head()

    // Stream reading: bytes read ahead by head() come first.
    std::vector<std::uint8_t> buffer;
    std::size_t pendingBegin = 0;
    std::size_t pendingEnd = 0;
    bool atEnd = false;

    ~State() {
        mapper.reset();
        if (ownsFd && fd >= 0) {
            ::close(fd);
        }
    }

    [[noreturn]] void fail(std::error_code reason) const {
        throw FileError(FileRole::Input, path, reason);
    }
    [[noreturn]] void failWithErrno() const { fail(LastErrno()); }

    // A regular file must still be what it was when the reading started.
    void checkUnchanged() const {
        if (!regular) {
            return;
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            failWithErrno();
        }
        if (!sameContentState(snapshot, snapshotOf(status))) {
            fail(make_error_code(FileProblem::InputChanged));
        }
        if (!path.empty()) {
            // Replaced under its name (saved by an editor, say): the user meant the new file.
            if (IdentityOfPath(path) != FileIdentity{snapshot.device, snapshot.inode}) {
                fail(make_error_code(FileProblem::InputChanged));
            }
        }
    }

    void takeSnapshot() {
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            failWithErrno();
        }
        snapshot = snapshotOf(status);
        mode = status.st_mode;
        // A pseudo-file is read to its end like a pipe; its size and time promise nothing.
        regular = S_ISREG(status.st_mode) && !isPseudoFile(fd);
        // A regular file of size 0 may still have content: read it as a stream. One that fits in
        // a single read is read too: the mapping thread would cost more to start than the whole
        // file does to read (a run of many small files).
        mapped = regular && status.st_size > static_cast<off_t>(kReadSize);
    }

    // A small file's buffer is its size, not a whole read's: the buffer is cleared when made.
    [[nodiscard]] std::size_t streamBufferSize() const {
        if (regular && snapshot.size > 0) {
            return std::min(kReadSize, static_cast<std::size_t>(snapshot.size));
        }
        return kReadSize;
    }

    // From the mappings over to read(), from where they stopped: for a file that cannot be
    // mapped (FUSE with direct_io, some network file systems), or when the mapping thread cannot
    // be started or the address space is full.
    void readInsteadOfMapping() {
        mapper.reset();
        mapped = false;
        if (::lseek(fd, static_cast<off_t>(consumed), SEEK_SET) < 0) {
            failWithErrno();
        }
        buffer.resize(kReadSize);
        pendingBegin = pendingEnd = 0;
        atEnd = false;
    }

    std::span<const std::uint8_t> nextMapped() {
        if (!mapper) {
            try {
                mapper = std::make_unique<detail::MappedPieceReader>(
                    fd, static_cast<std::uint64_t>(snapshot.size));
            } catch (const std::system_error&) {
                // No thread to be had (a limit on processes): read() needs none.
                readInsteadOfMapping();
                return nextStreamed();
            }
        }
        std::error_code error;
        bool changed = false;
        const std::span<const std::uint8_t> piece = mapper->next(error, changed);
        if (changed) {
            fail(make_error_code(FileProblem::InputChanged));
        }
        if (error) {
            // Every byte handed out so far is the file's, so reading goes on from there.
            readInsteadOfMapping();
            return nextStreamed();
        }
        if (piece.empty()) {
            // A file that grew or was rewritten meanwhile shows in its size or modification time.
            checkUnchanged();
            return {};
        }
        consumed += piece.size();
        return piece;
    }

    // Reads into buffer[pendingEnd..] once; returns the bytes read (0 at the end).
    std::size_t readMore() {
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data() + pendingEnd, buffer.size() - pendingEnd);
            if (got >= 0) {
                pendingEnd += static_cast<std::size_t>(got);
                if (got == 0) {
                    atEnd = true;
                }
                return static_cast<std::size_t>(got);
            }
            if (errno != EINTR) {
                failWithErrno();
            }
        }
    }

    std::span<const std::uint8_t> nextStreamed() {
        if (pendingBegin == pendingEnd) {
            pendingBegin = pendingEnd = 0;
            if (!atEnd) {
                readMore();
            }
        }
        if (pendingBegin == pendingEnd) {
            // A regular file with a known size must have given exactly that many bytes.
            if (regular && snapshot.size != 0) {
                if (consumed != static_cast<std::uint64_t>(snapshot.size)) {
                    fail(make_error_code(FileProblem::InputChanged));
                }
                checkUnchanged();
            }
            return {};
        }
        const std::span<const std::uint8_t> piece(buffer.data() + pendingBegin,
                                                  pendingEnd - pendingBegin);
        pendingBegin = pendingEnd;
        consumed += piece.size();
        return piece;
    }
};

FileInput::FileInput(std::unique_ptr<State> state) : m_state(std::move(state)) {}
FileInput::FileInput(FileInput&&) noexcept = default;
FileInput& FileInput::operator=(FileInput&&) noexcept = default;
FileInput::~FileInput() = default;

FileInput FileInput::open(const std::filesystem::path& path, OpenOptions options) {
    auto state = std::make_unique<State>();
    state->path = path;
    // Without O_NONBLOCK, opening a FIFO waits for a writer, as cat does; the window must never
    // wait, so it opens without blocking and then refuses whatever is not a regular file.
    const int flags = O_RDONLY | O_CLOEXEC | (options.regularFileOnly ? O_NONBLOCK : 0);
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        state->failWithErrno();
    }
    state->fd = fd;
    state->ownsFd = true;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        state->failWithErrno();
    }
    if (S_ISDIR(status.st_mode)) {
        state->fail(std::make_error_code(std::errc::is_a_directory));
    }
    if (options.regularFileOnly && !S_ISREG(status.st_mode)) {
        state->fail(make_error_code(FileProblem::NotRegularFile));
    }
    if (options.regularFileOnly) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    state->takeSnapshot();
    if (!state->mapped) {
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        state->buffer.resize(state->streamBufferSize());
    }
    return FileInput(std::move(state));
}

FileInput FileInput::standardInput() {
    auto state = std::make_unique<State>();
    state->fd = STDIN_FILENO;
    if (StandardStreamWasClosed(STDIN_FILENO)) {
        state->fail(make_error_code(FileProblem::StandardInputClosed));
    }
    struct stat status {};
    if (::fstat(STDIN_FILENO, &status) != 0) {
        state->failWithErrno();
    }
    if (S_ISDIR(status.st_mode)) {
        state->fail(std::make_error_code(std::errc::is_a_directory));
    }
    // Standard input may be a file opened at any offset (`< file` after a partial read): read it
    // from where it stands, as a stream, but still notice a file that changes meanwhile.
    state->snapshot = snapshotOf(status);
    state->mode = status.st_mode;
    state->regular = S_ISREG(status.st_mode);
    const off_t offset = S_ISREG(status.st_mode) ? lseek(STDIN_FILENO, 0, SEEK_CUR) : -1;
    state->regular = state->regular && offset == 0 && !isPseudoFile(STDIN_FILENO);
    state->buffer.resize(kReadSize);
    return FileInput(std::move(state));
}

const std::filesystem::path& FileInput::path() const {
    return m_state->path;
}

std::optional<std::uint64_t> FileInput::size() const {
    if (m_state->regular && m_state->snapshot.size > 0) {
        return static_cast<std::uint64_t>(m_state->snapshot.size);
    }
    return std::nullopt;
}

std::span<const std::uint8_t> FileInput::head(std::size_t count) {
    State& state = *m_state;
    if (state.consumed != 0) {
        state.fail(std::make_error_code(std::errc::invalid_argument));
    }
    if (state.mapped) {
        const auto available = static_cast<std::size_t>(
            std::min<std::uint64_t>(count, static_cast<std::uint64_t>(state.snapshot.size)));
        if (state.headBytes.size() < available) {
            state.headBytes.resize(available);
            std::size_t done = 0;
            while (done < available) {
                const ssize_t got = pread(state.fd, state.headBytes.data() + done, available - done,
                                          static_cast<off_t>(done));
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got < 0) {
                    state.failWithErrno();
                }
                if (got == 0) {
                    state.fail(make_error_code(FileProblem::InputChanged));
                }
                done += static_cast<std::size_t>(got);
            }
        }
        return std::span<const std::uint8_t>(state.headBytes).first(available);
    }
    count = std::min(count, state.buffer.size());
    while (state.pendingEnd < count && !state.atEnd) {
        state.readMore();
    }
    return {state.buffer.data(), std::min(count, state.pendingEnd)};
}

void FileInput::refresh() {
    State& state = *m_state;
    if (!state.regular || state.consumed != 0 || state.fd == STDIN_FILENO) {
        return;
    }
    const bool wasMapped = state.mapped;
    state.takeSnapshot();
    state.headBytes.clear();
    if (!state.path.empty()) {
        const auto named = IdentityOfPath(state.path);
        if (named && *named != FileIdentity{state.snapshot.device, state.snapshot.inode}) {
            state.fail(make_error_code(FileProblem::InputChanged));
        }
    }
    if (state.mapped != wasMapped || (!state.mapped && state.pendingEnd > 0)) {
        // Grew from or shrank to size 0 meanwhile: start over as the new kind of file.
        if (lseek(state.fd, 0, SEEK_SET) != 0) {
            state.failWithErrno();
        }
        state.pendingBegin = state.pendingEnd = 0;
        state.atEnd = false;
        state.buffer.resize(state.mapped ? 0 : state.streamBufferSize());
    }
}

std::span<const std::uint8_t> FileInput::next() {
    return m_state->mapped ? m_state->nextMapped() : m_state->nextStreamed();
}

unsigned FileInput::permissionsForNewFile() const {
    constexpr unsigned kReadWrite = 0666;
    return S_ISREG(m_state->mode) ? m_state->mode & kReadWrite : kReadWrite;
}

std::uint64_t FileInput::consumed() const {
    return m_state->consumed;
}

bool FileInput::isSameFileAs(const std::filesystem::path& other) const {
    const auto mine = IdentityOfDescriptor(m_state->fd);
    return mine && mine == IdentityOfPath(other);
}

bool FileInput::isSameFileAs(int fd) const {
    const auto mine = IdentityOfDescriptor(m_state->fd);
    return mine && mine == IdentityOfDescriptor(fd);
}

}  // namespace kestrune
