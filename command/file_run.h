#pragma once

// A run of several files, each transferred on the calling thread in turn, while the finished
// results of the files before it are put in place (flushed, named, their folder flushed) on a few
// threads of the run's own. A flush waits for the file system's journal; flushes issued together
// are committed in one journal transaction, so a run of many small files goes at the speed of the
// disk instead of one journal commit per file. Every file keeps the promises of FileOutput: its
// result takes its name only once complete and on disk, and nothing is left after a failure.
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
#include <thread>
#include <vector>

#include "command/file_job.h"

namespace kestrune {

class FileRun {
public:
    // Hears of one file's outcome, on the calling thread, in its turn.
    using Report = std::function<void(const FileOutcome&)>;

    // How many results may wait for their commit at a time. Enough flushes together to share a
    // journal commit on an ordinary disk, and few enough open descriptors (three each).
    static constexpr std::size_t kCommitsInFlight = 32;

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
