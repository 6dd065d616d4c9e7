#include "platform/file_input.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace kestrune {
namespace {

// Mapping windows: large enough that mapping costs little per byte, small enough to keep the
// resident size flat (mapped file pages count in it while mapped).
constexpr std::size_t kWindowSize = std::size_t{8} << 20;
// Streams are read in pieces of this size.
constexpr std::size_t kReadSize = std::size_t{256} << 10;

std::error_code lastErrno() {
    return {errno, std::generic_category()};
}

// --- SIGBUS: a file that shrinks under a mapping -------------------------------------------
//
// Touching a mapped page past the file's new end raises SIGBUS. The handler puts zero pages over
// the rest of that window, notes the fault and lets the read go on; the reader sees the note
// before it hands out the next piece and fails with InputChanged. The bytes read as zeros never
// reach a result: the transfer discards its output on that failure.

struct MappedWindow {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> faulted{false};
};
std::array<MappedWindow, 8> g_windows;
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);
struct sigaction g_previousBusAction {};

extern "C" void onBusError(int signalNumber, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (MappedWindow& window : g_windows) {
        const std::uintptr_t begin = window.begin.load();
        const std::uintptr_t end = window.end.load();
        if (begin != 0 && address >= begin && address < end) {
            const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
            const std::uintptr_t page = address & ~(pageSize - 1);
            void* replaced = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (replaced != MAP_FAILED) {
                window.faulted.store(true);
                return;
            }
        }
    }
    // Not one of ours: whatever was there before decides.
    if (g_previousBusAction.sa_flags & SA_SIGINFO) {
        if (g_previousBusAction.sa_sigaction) {
            g_previousBusAction.sa_sigaction(signalNumber, info, context);
            return;
        }
    } else if (g_previousBusAction.sa_handler != SIG_DFL &&
               g_previousBusAction.sa_handler != SIG_IGN) {
        g_previousBusAction.sa_handler(signalNumber);
        return;
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void installBusErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &g_previousBusAction);
    });
}

MappedWindow* claimWindowSlot() {
    for (MappedWindow& window : g_windows) {
        std::uintptr_t expected = 0;
        // A begin of 1 marks the slot as taken until the first mapping is in it.
        if (window.begin.compare_exchange_strong(expected, 1)) {
            window.end.store(1);
            window.faulted.store(false);
            return &window;
        }
    }
    return nullptr;
}

struct Snapshot {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};

Snapshot snapshotOf(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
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
    Snapshot snapshot;
    std::uint64_t consumed = 0;

    // Mapped reading.
    MappedWindow* slot = nullptr;
    void* window = nullptr;
    std::size_t windowLength = 0;
    std::vector<std::uint8_t> headBytes;  // a copy of the first bytes, for head()

    // Stream reading: bytes read ahead by head() come first.
    std::vector<std::uint8_t> buffer;
    std::size_t pendingBegin = 0;
    std::size_t pendingEnd = 0;
    bool atEnd = false;

    ~State() {
        unmapWindow();
        if (slot) {
            slot->end.store(0);
            slot->begin.store(0);
        }
        if (ownsFd && fd >= 0) {
            ::close(fd);
        }
    }

    [[noreturn]] void fail(std::error_code reason) const {
        throw FileError(FileRole::Input, path, reason);
    }
    [[noreturn]] void failWithErrno() const { fail(lastErrno()); }

    void unmapWindow() {
        if (window) {
            if (slot) {
                slot->begin.store(1);
                slot->end.store(1);
            }
            munmap(window, windowLength);
            window = nullptr;
            windowLength = 0;
        }
    }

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
            struct stat named {};
            if (::stat(path.c_str(), &named) != 0 || named.st_dev != snapshot.device ||
                named.st_ino != snapshot.inode) {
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
        regular = S_ISREG(status.st_mode);
        // A regular file of size 0 may still have content (/proc files): read it as a stream.
        mapped = regular && status.st_size > 0;
    }

    std::span<const std::uint8_t> nextMapped() {
        if (slot && slot->faulted.load()) {
            fail(make_error_code(FileProblem::InputChanged));
        }
        unmapWindow();
        const auto size = static_cast<std::uint64_t>(snapshot.size);
        if (consumed >= size) {
            checkUnchanged();
            // A file that grew is caught by the size in checkUnchanged(); one that grew and was
            // then cut back to its size in between is caught by its modification time.
            return {};
        }
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, size - consumed));
        void* mapping = mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd,
                             static_cast<off_t>(consumed));
        if (mapping == MAP_FAILED) {
            failWithErrno();
        }
        window = mapping;
        windowLength = length;
        if (slot) {
            const auto begin = reinterpret_cast<std::uintptr_t>(mapping);
            slot->end.store(begin + length);
            slot->begin.store(begin);
        }
        madvise(mapping, length, MADV_SEQUENTIAL);
        consumed += length;
        return {static_cast<const std::uint8_t*>(mapping), length};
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
    if (state->mapped) {
        installBusErrorHandler();
        state->slot = claimWindowSlot();
        if (!state->slot) {
            // Eight inputs mapped at once in one process: read this one without mappings.
            state->mapped = false;
        }
    }
    if (!state->mapped) {
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        state->buffer.resize(kReadSize);
    }
    return FileInput(std::move(state));
}

FileInput FileInput::standardInput() {
    auto state = std::make_unique<State>();
    state->fd = STDIN_FILENO;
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
    state->regular = S_ISREG(status.st_mode);
    const off_t offset = S_ISREG(status.st_mode) ? lseek(STDIN_FILENO, 0, SEEK_CUR) : -1;
    state->regular = state->regular && offset == 0;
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
        struct stat named {};
        if (::stat(state.path.c_str(), &named) == 0 &&
            (named.st_dev != state.snapshot.device || named.st_ino != state.snapshot.inode)) {
            state.fail(make_error_code(FileProblem::InputChanged));
        }
    }
    if (state.mapped != wasMapped || (!state.mapped && state.pendingEnd > 0)) {
        // Grew from or shrank to size 0 meanwhile: start over as the new kind of file.
        if (state.mapped && !state.slot) {
            installBusErrorHandler();
            state.slot = claimWindowSlot();
            state.mapped = state.slot != nullptr;
        }
        if (lseek(state.fd, 0, SEEK_SET) != 0) {
            state.failWithErrno();
        }
        state.pendingBegin = state.pendingEnd = 0;
        state.atEnd = false;
        state.buffer.resize(state.mapped ? 0 : kReadSize);
    }
}

std::span<const std::uint8_t> FileInput::next() {
    return m_state->mapped ? m_state->nextMapped() : m_state->nextStreamed();
}

std::uint64_t FileInput::consumed() const {
    return m_state->consumed;
}

bool FileInput::isSameFileAs(const std::filesystem::path& other) const {
    struct stat status {};
    struct stat mine {};
    return ::stat(other.c_str(), &status) == 0 && ::fstat(m_state->fd, &mine) == 0 &&
           status.st_dev == mine.st_dev && status.st_ino == mine.st_ino;
}

bool FileInput::isSameFileAs(int fd) const {
    struct stat status {};
    struct stat mine {};
    return ::fstat(fd, &status) == 0 && ::fstat(m_state->fd, &mine) == 0 &&
           status.st_dev == mine.st_dev && status.st_ino == mine.st_ino;
}

}  // namespace kestrune
