#include "app/cli/terminal_progress.h"

#include <unistd.h>

#include <string>
#include <string_view>

#include "app/cli/progress_line.h"

namespace kestrune::cli {
namespace {

// Short work finishes without a line; long work redraws it a few times a second, which reads as
// smooth without costing anything next to the transfer.
constexpr std::chrono::milliseconds kQuietStart{1000};
constexpr std::chrono::milliseconds kRedrawInterval{200};

// The line is cosmetic: a failed write loses nothing.
void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

TerminalProgress::TerminalProgress(int fd, std::size_t fileCount)
    : m_fd(fd), m_isTerminal(isatty(fd) == 1), m_fileCount(fileCount), m_runStart(Clock::now()) {
    m_rate.start(m_runStart);
}

TerminalProgress::~TerminalProgress() {
    clear();
}

void TerminalProgress::startFile(std::size_t number) {
    m_fileNumber = number;
    m_bytesBefore += m_fileDone;
    m_fileDone = 0;
}

bool TerminalProgress::advance(std::uint64_t doneBytes, std::optional<std::uint64_t> totalBytes) {
    if (!m_isTerminal) {
        return true;
    }
    const Clock::time_point now = Clock::now();
    m_fileDone = doneBytes;
    m_rate.sample(now, m_bytesBefore + doneBytes);
    if (now - m_runStart < kQuietStart || (m_shown && now - m_lastDrawn < kRedrawInterval)) {
        return true;
    }
    m_lastDrawn = now;
    m_shown = true;
    const Progress progress = progressOf(m_rate, doneBytes, totalBytes, m_fileNumber, m_fileCount);
    // Back to the start of the line, the text, and the rest of the old line erased.
    writeAll(m_fd, "\r" + progressText(progress) + "\x1b[K");
    return true;
}

void TerminalProgress::clear() {
    if (m_shown) {
        writeAll(m_fd, "\r\x1b[K");
        m_shown = false;
    }
}

}  // namespace kestrune::cli
