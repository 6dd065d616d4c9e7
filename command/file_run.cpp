#include "command/file_run.h"

#include <sys/resource.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace kestrune {

struct FileRun::Pending {
    explicit Pending(FileOutput finished) : output(std::move(finished)) {}
    FileOutput output;    // the worker's while queued or running
    FileOutcome outcome;  // set by the worker
    bool armorUnchecked = false;
    bool keyLooksWrong = false;  // the transfer's judgement, which the commit keeps
    bool done = false;           // under m_mutex
};

namespace {

// flushed: the result was flushed by FileOutput::flushFileSystem(), its folder will be.
FileOutcome commitOutcome(FileOutput& output, bool flushed = false) {
    FileOutcome outcome;
    try {
        if (flushed) {
            output.commitFlushed();
        } else {
            output.commit();
        }
        outcome.status = FileOutcome::Status::Written;
    } catch (const FileError& error) {
        outcome.status = FileOutcome::Status::Failed;
        outcome.error = error;
    }
    return outcome;
}

// A waiting result holds up to three descriptors (the file, its folder, the old file); together
// they may use a third of what the process may open, so that the files still to come can be.
std::size_t waitingOutputsAllowed() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return FileRun::kCommitsInFlight;
    }
    return static_cast<std::size_t>(limit.rlim_cur / 9);
}

}  // namespace

FileRun::FileRun(std::size_t commitsInFlight)
    : m_commitsInFlight(
          std::max<std::size_t>(std::min(commitsInFlight, waitingOutputsAllowed()), 1)) {}

FileRun::~FileRun() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_jobReady.notify_all();
    // Queued commits are still done: each of them is a complete result its file was promised.
    for (std::thread& worker : m_workers) {
        worker.join();
    }
}

FileOutcome::Status FileRun::encrypt(FileInput& input, FileOutput output,
                                     StreamEncryptor& encryptor, EncryptionForms forms,
                                     TransferObserver* observer, Report report) {
    FileOutcome outcome =
        RunEncryption(input, output, encryptor, forms, observer, CommitStep::Later);
    return handOver(std::move(outcome), std::move(output), std::move(report));
}

FileOutcome::Status FileRun::decrypt(FileInput& input, FileOutput output,
                                     StreamDecryptor& decryptor, DecryptionForms forms,
                                     TransferObserver* observer, Report report) {
    FileOutcome outcome =
        RunDecryption(input, output, decryptor, forms, observer, CommitStep::Later);
    return handOver(std::move(outcome), std::move(output), std::move(report));
}

FileOutcome::Status FileRun::handOver(FileOutcome outcome, FileOutput output, Report report) {
    const FileOutcome::Status transferred = outcome.status;
    const bool armorUnchecked = outcome.armorUnchecked;
    const bool keyLooksWrong = outcome.keyLooksWrong;
    if (transferred == FileOutcome::Status::Written && !output.replacesTarget()) {
        // Nothing to flush; and what follows on the same stream must come after it.
        outcome = commitOutcome(output);
        outcome.bytesAlreadyOut = outcome.error ? output.bytesWritten() : 0;
    }
    if (transferred != FileOutcome::Status::Written || !output.replacesTarget()) {
        auto finished = std::make_shared<Pending>(std::move(output));
        finished->outcome = std::move(outcome);
        finished->armorUnchecked = armorUnchecked;
        finished->keyLooksWrong = keyLooksWrong;
        finished->done = true;
        m_entries.push_back({std::move(finished), std::move(report), {}});
        reportUpTo(m_commitsInFlight);
        return transferred;
    }

    auto pending = std::make_shared<Pending>(std::move(output));
    pending->armorUnchecked = armorUnchecked;
    pending->keyLooksWrong = keyLooksWrong;
    m_entries.push_back({pending, std::move(report), {}});
    bool queued = false;
    {
        const std::lock_guard lock(m_mutex);
        if (m_jobs.size() >= m_idleWorkers && m_workers.size() < kCommitThreads) {
            try {
                m_workers.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                // No more threads: the ones there are (or this one) do the work.
            }
        }
        if (!m_workers.empty()) {
            m_jobs.push_back(pending);
            ++m_unfinished;
            queued = true;
        }
    }
    if (queued) {
        m_jobReady.notify_one();
    } else {
        pending->outcome = commitOutcome(pending->output);
        pending->done = true;
    }
    // At most the allowed number wait; the oldest are reported as they finish.
    reportUpTo(m_commitsInFlight - 1);
    return transferred;
}

void FileRun::inTurn(std::function<void()> report) {
    m_entries.push_back({nullptr, {}, std::move(report)});
    reportUpTo(m_commitsInFlight);
}

void FileRun::finish() {
    reportUpTo(0);
}

void FileRun::reportUpTo(std::size_t waiting) {
    for (;;) {
        // The finished files at the front, each reported outside the lock: a report may take
        // long (a message, a progress line) while the workers go on.
        while (!m_entries.empty()) {
            if (const auto& pending = m_entries.front().pending) {
                const std::lock_guard lock(m_mutex);
                if (!pending->done) {
                    break;
                }
            }
            Entry entry = std::move(m_entries.front());
            m_entries.pop_front();
            if (entry.pending && entry.report) {
                FileOutcome& outcome = entry.pending->outcome;
                const bool written = outcome.status == FileOutcome::Status::Written;
                outcome.armorUnchecked = entry.pending->armorUnchecked && written;
                outcome.keyLooksWrong = entry.pending->keyLooksWrong && written;
                entry.report(outcome);
            } else if (entry.settled) {
                entry.settled();
            }
        }
        std::unique_lock lock(m_mutex);
        if (m_unfinished <= waiting) {
            if (waiting > 0 || m_entries.empty()) {
                return;
            }
            continue;  // every commit is done: report the rest
        }
        m_jobDone.wait(lock);
    }
}

void FileRun::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idleWorkers;
        m_jobReady.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        --m_idleWorkers;
        if (m_jobs.empty()) {
            return;  // stopping, and nothing left to do
        }
        // Every result waiting on the file system of the first is committed together.
        std::vector<std::shared_ptr<Pending>> batch{std::move(m_jobs.front())};
        m_jobs.pop_front();
        for (auto job = m_jobs.begin(); job != m_jobs.end();) {
            if ((*job)->output.onFileSystemOf(batch.front()->output)) {
                batch.push_back(std::move(*job));
                job = m_jobs.erase(job);
            } else {
                ++job;
            }
        }
        lock.unlock();
        commitBatch(batch);
        lock.lock();
        for (const auto& job : batch) {
            job->done = true;
        }
        m_unfinished -= batch.size();
        m_jobDone.notify_all();
    }
}

void FileRun::commitBatch(std::span<const std::shared_ptr<Pending>> batch) {
    // One flush of the file system writes all the results out together, where a flush of each
    // would wait for the disk once per file; then each takes its name, and one more flush makes
    // the names durable. Where that first flush fails, each result is flushed on its own, so
    // that a failure is reported for the file it belongs to.
    const bool together = batch.size() > 1 && batch.front()->output.flushFileSystem();
    for (const auto& job : batch) {
        job->outcome = commitOutcome(job->output, together);
    }
    if (together) {
        // The names are in place whatever this says, as after a commit() of each.
        for (const auto& job : batch) {
            if (job->outcome.status == FileOutcome::Status::Written &&
                job->output.flushFileSystem()) {
                break;
            }
        }
    }
    for (const auto& job : batch) {
        // Closes its descriptors here, not on the reporting thread.
        const FileOutput finished = std::move(job->output);
    }
}

}  // namespace kestrune
