/*
 * Reads a file as a sequence of mappings of up to kPieceSize bytes each, made ahead by a worker
 * thread. Shared is the hand-off: under its mutex the thread puts the next mapping in ready,
 * next() moves ready into current and pushes the previous current onto givenUp, and the thread
 * unmaps givenUp outside the lock. Each mapping registers its address range in a global slot so
 * that the SIGBUS handler can put zero pages over the part past a shrunken end and mark the slot
 * faulted. next() then reports that fault through changed.
 */
#include "platform/mapped_reader.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kestrune::detail {
namespace {

// Every mapped piece of the process, for the SIGBUS handler: it may only read lock-free atomics.
struct PieceSlot {
    // 0 means free; 1 means claimed, or being released, with no range the handler may match (it
    // skips begin <= 1).
    std::atomic<std::uintptr_t> begin{0};  // 0: free
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> faulted{false};
};
// A mapping made when all 32 slots are taken gets no slot, so a SIGBUS inside it goes to the
// previous action.
std::array<PieceSlot, 32> g_slots;
// The handler reads these atomics from signal context, which is only allowed for lock-free ones.
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);
struct sigaction g_previousBusAction {};

extern "C" void onBusError(int signalNumber, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (PieceSlot& slot : g_slots) {
        const std::uintptr_t begin = slot.begin.load();
        const std::uintptr_t end = slot.end.load();
        // Example with 4096-byte pages: a fault at 0x12345 gives page 0x12000. MAP_FIXED replaces
        // 0x12000 up to the slot's end with anonymous zero pages, so the faulting read runs again
        // and sees zeros.
        if (begin > 1 && address >= begin && address < end) {
            const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
            const std::uintptr_t page = address & ~(pageSize - 1);
            void* replaced = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (replaced != MAP_FAILED) {
                slot.faulted.store(true);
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
    // SA_NODEFER leaves SIGBUS unblocked inside this handler, so the raise is delivered at once
    // and the default action ends the process.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void installBusErrorHandler() {
    static std::once_flag once;
    // call_once keeps g_previousBusAction as the action from before the first reader, never this
    // handler itself.
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &g_previousBusAction);
    });
}

PieceSlot* claimSlot() {
    for (PieceSlot& slot : g_slots) {
        std::uintptr_t expected = 0;
        // A begin of 1 marks the slot as taken until the piece's range is in it.
        if (slot.begin.compare_exchange_strong(expected, 1)) {
            slot.faulted.store(false);
            return &slot;
        }
    }
    return nullptr;
}

struct Piece {
    void* address = nullptr;
    std::size_t length = 0;
    PieceSlot* slot = nullptr;
};

}  // namespace

struct MappedPieceReader::Shared {
    int fd = -1;
    std::uint64_t size = 0;

    std::mutex mutex;
    std::condition_variable changedState;
    std::optional<Piece> ready;  // mapped ahead, not yet taken
    std::vector<Piece> givenUp;  // taken and done with, to unmap
    bool finished = false;       // the last piece is in ready (or was taken)
    bool stopping = false;
    std::error_code error;

    std::optional<Piece> current;  // the reader's piece; touched by the reader only
    std::thread thread;

    // The range is withdrawn (begin 1) before munmap, so the handler stops matching addresses that
    // are being released. The slot becomes free (0) only afterwards, so claimSlot cannot reuse it
    // mid-unmap.
    static void unmap(const Piece& piece) {
        if (piece.slot) {
            piece.slot->end.store(0);
            piece.slot->begin.store(1);
        }
        munmap(piece.address, piece.length);
        if (piece.slot) {
            piece.slot->begin.store(0);
        }
    }

    void run() {
        std::uint64_t offset = 0;
        std::unique_lock lock(mutex);
        for (;;) {
            // The thread wakes to stop, to unmap given-up pieces, or to map when there is no ready
            // piece, no error and the file is not finished.
            changedState.wait(lock, [&] {
                return stopping || !givenUp.empty() || (!ready && !finished && !error);
            });
            while (!givenUp.empty()) {
                const Piece piece = givenUp.back();
                givenUp.pop_back();
                // Unmapping outside the lock keeps next() from waiting on munmap.
                lock.unlock();
                unmap(piece);
                lock.lock();
            }
            if (stopping) {
                return;
            }
            if (ready || finished || error) {
                continue;
            }
            lock.unlock();
            Piece piece;
            // The last piece may be shorter: a 10 MiB file gives pieces of 4, 4 and 2 MiB.
            piece.length =
                static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, size - offset));
            std::error_code mapError;
            // MAP_POPULATE builds the page tables here, on this thread, not at the reader's first
            // touch.
            void* address = mmap(nullptr, piece.length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd,
                                 static_cast<off_t>(offset));
            if (address == MAP_FAILED) {
                mapError = {errno, std::generic_category()};
            } else {
                piece.address = address;
                piece.slot = claimSlot();
                if (piece.slot) {
                    const auto begin = reinterpret_cast<std::uintptr_t>(address);
                    // end is stored before begin so the handler never pairs a new begin with a
                    // stale end.
                    piece.slot->end.store(begin + piece.length);
                    piece.slot->begin.store(begin);
                }
                madvise(address, piece.length, MADV_SEQUENTIAL);
                offset += piece.length;
            }
            lock.lock();
            if (mapError) {
                error = mapError;
            } else {
                ready = piece;
                finished = offset >= size;
            }
            changedState.notify_all();
        }
    }
};

MappedPieceReader::MappedPieceReader(int fd, std::uint64_t size)
    : m_shared(std::make_unique<Shared>()) {
    installBusErrorHandler();
    m_shared->fd = fd;
    m_shared->size = size;
    // An empty file counts as finished at once, so the thread never maps and next() returns empty
    // immediately.
    m_shared->finished = size == 0;
    // The mapping thread takes no signals: termination signals and their clean-up belong to the
    // threads that write.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    // The new thread inherits the calling thread's signal mask, so every signal is blocked while
    // it is created and the caller's mask is restored afterwards, also on failure.
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    try {
        m_shared->thread = std::thread([shared = m_shared.get()] { shared->run(); });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

MappedPieceReader::~MappedPieceReader() {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->changedState.notify_all();
    }
    // After the join only this thread touches Shared, so the remaining mappings are unmapped
    // without the lock.
    m_shared->thread.join();
    for (const Piece& piece : m_shared->givenUp) {
        Shared::unmap(piece);
    }
    if (m_shared->ready) {
        Shared::unmap(*m_shared->ready);
    }
    if (m_shared->current) {
        Shared::unmap(*m_shared->current);
    }
}

std::span<const std::uint8_t> MappedPieceReader::next(std::error_code& error, bool& changed) {
    Shared& shared = *m_shared;
    std::unique_lock lock(shared.mutex);
    if (shared.current) {
        // changed is only ever set, never cleared, so a caller can collect faults over many calls.
        changed = changed || (shared.current->slot && shared.current->slot->faulted.load());
        shared.givenUp.push_back(*shared.current);
        shared.current.reset();
        shared.changedState.notify_all();
    }
    shared.changedState.wait(
        lock, [&] { return shared.ready || shared.error || (shared.finished && !shared.ready); });
    if (!shared.ready) {
        // At the normal end shared.error is empty, so error is reset to no error.
        error = shared.error;
        return {};
    }
    shared.current = shared.ready;
    shared.ready.reset();
    // The notify wakes the thread to map the next piece and unmap the one just given up.
    shared.changedState.notify_all();
    return {static_cast<const std::uint8_t*>(shared.current->address), shared.current->length};
}

}  // namespace kestrune::detail
