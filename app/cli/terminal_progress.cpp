#include "app/cli/terminal_progress.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>

#include "app/cli/progress_line.h"
#include "platform/descriptor_io.h"

namespace kestrune::cli {
namespace {

// Short work finishes without a line; long work redraws it a few times a second, which reads as
// smooth without costing anything next to the transfer.
constexpr std::chrono::milliseconds kQuietStart{1000};
constexpr std::chrono::milliseconds kRedrawInterval{200};

constexpr std::string_view kClearLine = "\r\x1b[K";

// The line is cosmetic: a failed write loses nothing.
void draw(int fd, std::string_view text) {
    static_cast<void>(WriteAll(fd, text));
}

// While the line is on screen, an interruption (Ctrl-C, a hang-up, kill) clears it before the
// process ends as the signal says: the next prompt must not start after half a progress line.
// Only async-signal-safe calls in the handler: WriteAll() (which calls only write()),
// sigaction(), raise(); errno is put back as the interrupted code left it.
constexpr std::array kClearingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::array<struct sigaction, kClearingSignals.size()> g_previousActions{};
volatile sig_atomic_t g_lineFd = -1;

extern "C" void clearLineAndGoOn(int signalNumber) {
    const int savedErrno = errno;
    const int fd = g_lineFd;
    if (fd >= 0) {
        draw(fd, kClearLine);
    }
    // What was there before (the removal of temporary files, or the default) takes the signal
    // again: it is blocked while this handler runs, and delivered as soon as it returns.
    for (std::size_t i = 0; i < kClearingSignals.size(); ++i) {
        if (kClearingSignals[i] == signalNumber) {
            ::sigaction(signalNumber, &g_previousActions[i], nullptr);
            ::raise(signalNumber);
        }
    }
    errno = savedErrno;
}

void watchSignals(int fd) {
    g_lineFd = fd;
    for (std::size_t i = 0; i < kClearingSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = clearLineAndGoOn;
        sigemptyset(&action.sa_mask);
        for (const int other : kClearingSignals) {
            sigaddset(&action.sa_mask, other);
        }
        struct sigaction previous {};
        ::sigaction(kClearingSignals[i], nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) {
            g_previousActions[i] = previous;
            continue;
        }
        ::sigaction(kClearingSignals[i], &action, &g_previousActions[i]);
    }
}

void unwatchSignals() {
    if (g_lineFd < 0) {
        return;
    }
    for (std::size_t i = 0; i < kClearingSignals.size(); ++i) {
        if (g_previousActions[i].sa_handler != SIG_IGN) {
            ::sigaction(kClearingSignals[i], &g_previousActions[i], nullptr);
        }
    }
    g_lineFd = -1;
}

// Whether fd and dataFd are the same terminal: the line would then break into the data.
bool sameTerminal(int fd, int dataFd) {
    if (dataFd < 0 || isatty(dataFd) != 1) {
        return false;
    }
    struct stat line {};
    struct stat data {};
    return ::fstat(fd, &line) == 0 && ::fstat(dataFd, &data) == 0 && line.st_rdev == data.st_rdev;
}

}  // namespace

TerminalProgress::TerminalProgress(int fd, std::size_t fileCount, int dataFd)
    : m_fd(fd),
      m_isTerminal(isatty(fd) == 1 && !sameTerminal(fd, dataFd)),
      m_fileCount(fileCount),
      m_runStart(Clock::now()) {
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
    if (!m_shown) {
        watchSignals(m_fd);
    }
    m_shown = true;
    const Progress progress = progressOf(m_rate, doneBytes, totalBytes, m_fileNumber, m_fileCount);
    // Back to the start of the line, the text, and the rest of the old line erased.
    draw(m_fd, "\r" + progressText(progress) + "\x1b[K");
    return true;
}

void TerminalProgress::clear() {
    if (m_shown) {
        draw(m_fd, kClearLine);
        unwatchSignals();
        m_shown = false;
    }
}

}  // namespace kestrune::cli
