#pragma once

// The progress line: redrawn in place on standard error while files go through the pipeline,
// when standard error is a terminal and the work has lasted more than about a second. Nothing at
// all otherwise, so that logs and scripts see only real messages; nothing either while the data
// itself goes to that terminal. An interruption (Ctrl-C) clears the line before the tool ends.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "command/file_transfer.h"
#include "command/transfer_rate.h"

namespace kestrune::cli {

class TerminalProgress final : public TransferObserver {
public:
    // fd is where the line goes (standard error); fileCount the number of files of the run;
    // dataFd where the results go, when that is a descriptor (standard output), else -1.
    TerminalProgress(int fd, std::size_t fileCount, int dataFd = -1);
    ~TerminalProgress() override;  // clears the line
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // The next file, numbered from 1, starts; the one before it is done.
    void startFile(std::size_t number);
    bool advance(std::uint64_t doneBytes, std::optional<std::uint64_t> totalBytes) override;
    // Removes the line, before a message or at the end.
    void clear();

private:
    using Clock = std::chrono::steady_clock;
    int m_fd;
    bool m_isTerminal;
    std::size_t m_fileCount;
    std::size_t m_fileNumber = 1;
    Clock::time_point m_runStart;
    Clock::time_point m_lastDrawn;
    // The rate follows the bytes of the whole run, so that it carries on from file to file.
    TransferRate m_rate;
    std::uint64_t m_bytesBefore = 0;  // of the files before the current one
    std::uint64_t m_fileDone = 0;     // of the current one
    bool m_shown = false;
};

}  // namespace kestrune::cli
