#pragma once

// A run of several files, each transferred on the calling thread in turn, while the finished
// results of the files before it are put in place on threads of the run's own. A flush of each
// result on its own waits for the disk once per file; here the results that are waiting are
// flushed together, with one flush of their file system (FileOutput::flushFileSystem()), then
// each takes its name, and one more flush makes the names durable before any of them is
// reported. So a run of many small files goes at the speed of the disk, and every file keeps the
// promises of FileOutput: its result takes its name only once complete and on disk, its folder is
// flushed after, and nothing is left after a failure. Where the flush together fails, each result
// is flushed on its own, so that a failure is reported for the file it belongs to.
//
// Each file's outcome is reported on the calling thread, in the order the files were given, once
// its commit is done; the observers of the transfers (progress, cancel) stay on the calling thread
// too. Not thread-safe itself: one thread drives a run.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "command/file_job.h"

namespace kestrune {

class FileRun {
public:
    // Hears of one file's outcome, on the calling thread, in its turn.
    using Report = std::function<void(const FileOutcome&)>;

    // How many results may wait for their commit at a time: enough to flush together that a run
    // of small files costs little more than copying them and one sync, and few enough open
    // descriptors (at most three each, and never more than a third of the process's limit).
    static constexpr std::size_t kCommitsInFlight = 128;
    // Every one of them, and the one being written, has room in the signal cleanup's table.
    static_assert(kCommitsInFlight + 1 < FileOutput::kCleanupCapacity);

    // The threads that commit: while one waits for the disk, the results that arrive meanwhile
    // wait for the next flush together.
    static constexpr std::size_t kCommitThreads = 2;

    explicit FileRun(std::size_t commitsInFlight = kCommitsInFlight);
    // Waits for the commits still running; reports nothing more.
    ~FileRun();
    FileRun(const FileRun&) = delete;
    FileRun& operator=(const FileRun&) = delete;

    // Runs input through the cipher into output, which the run takes over, and commits the result
    // later; report hears of the outcome in the file's turn. Returns the status of the transfer
    // (Written: complete and handed over for its commit), so that the caller learns of a cancel at
    // once. An output written to directly (standard output, a device) is committed at once.
    FileOutcome::Status encrypt(FileInput& input, FileOutput output, StreamEncryptor& encryptor,
                                EncryptionForms forms, TransferObserver* observer, Report report);
    FileOutcome::Status decrypt(FileInput& input, FileOutput output, StreamDecryptor& decryptor,
                                DecryptionForms forms, TransferObserver* observer, Report report);

    // A file that ended before its transfer (refused, unreadable): report runs in its turn, after
    // every file before it was reported.
    void inTurn(std::function<void()> report);

    // Waits for every commit and reports each file still unreported, in order.
    void finish();

private:
    struct Pending;
    struct Entry {
        std::shared_ptr<Pending> pending;  // null: settled before its transfer
        Report report;
        std::function<void()> settled;
    };

    FileOutcome::Status handOver(FileOutcome outcome, FileOutput output, Report report);
    // Reports the finished files at the front; waits until at most `waiting` commits are left.
    void reportUpTo(std::size_t waiting);
    void work();
    // Commits results on one file system, and sets their outcomes.
    static void commitBatch(std::span<const std::shared_ptr<Pending>> batch);

    std::size_t m_commitsInFlight;
    std::deque<Entry> m_entries;  // unreported, in order; the calling thread's alone

    std::mutex m_mutex;
    std::condition_variable m_jobReady;
    std::condition_variable m_jobDone;
    std::deque<std::shared_ptr<Pending>> m_jobs;
    std::size_t m_unfinished = 0;  // commits queued or running
    std::size_t m_idleWorkers = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

}  // namespace kestrune
