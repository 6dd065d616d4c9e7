#include "app/cli/key_source.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "app/cli/failure.h"

namespace kestrune::cli {
namespace {

// Far beyond any key anyone types; it keeps a wrong -k (a disk image, say) from filling memory.
constexpr std::size_t kMaximumKeyFileSize = 1 << 20;

std::error_code lastErrno() {
    return {errno, std::generic_category()};
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return m_fd; }

private:
    int m_fd;
};

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // only the prompt's cosmetics are lost
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The signal that interrupted the prompt, if any. Only this flag is touched in the handler.
volatile sig_atomic_t g_promptSignal = 0;

extern "C" void notePromptSignal(int signalNumber) {
    g_promptSignal = signalNumber;
}

constexpr std::array kPromptSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

std::string withoutOneLineBreak(std::string_view text) {
    if (text.ends_with("\r\n")) {
        text.remove_suffix(2);
    } else if (text.ends_with('\n')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::string readKeyFile(const std::string& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        throw ioFailure("read key file", quoted(path), lastErrno());
    }
    std::string text;
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw ioFailure("read key file", quoted(path), lastErrno());
        }
        if (got == 0) {
            break;
        }
        text.append(chunk.data(), static_cast<std::size_t>(got));
        if (text.size() > kMaximumKeyFileSize) {
            throw Failure(kExitFailure, "cannot use key file " + quoted(path) +
                                            ": it is larger than 1 MiB, which no key text is");
        }
    }
    return withoutOneLineBreak(text);
}

std::string promptForKey() {
    const FileDescriptor terminal(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (terminal.get() < 0) {
        throw ioFailure("ask for the key on", "the terminal '/dev/tty'", lastErrno());
    }
    termios original{};
    if (tcgetattr(terminal.get(), &original) != 0) {
        throw ioFailure("ask for the key on", "the terminal '/dev/tty'", lastErrno());
    }

    // A signal must not leave the terminal without echo: while the prompt waits, the signals
    // only set a flag (without SA_RESTART, so read() returns), and are raised again once the
    // terminal is back as it was.
    g_promptSignal = 0;
    std::array<struct sigaction, kPromptSignals.size()> previous{};
    struct sigaction noting {};
    noting.sa_handler = notePromptSignal;
    sigemptyset(&noting.sa_mask);
    for (std::size_t i = 0; i < kPromptSignals.size(); ++i) {
        sigaction(kPromptSignals[i], nullptr, &previous[i]);
        if (previous[i].sa_handler != SIG_IGN) {
            sigaction(kPromptSignals[i], &noting, nullptr);
        }
    }

    termios silent = original;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    silent.c_lflag |= ECHONL;  // the Enter still moves to the next line
    tcsetattr(terminal.get(), TCSAFLUSH, &silent);
    writeAll(terminal.get(), "Key: ");

    std::string line;
    int readError = 0;
    while (g_promptSignal == 0) {
        char c = 0;
        const ssize_t got = ::read(terminal.get(), &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            readError = errno;
            break;
        }
        if (got == 0 || c == '\n') {
            break;
        }
        line.push_back(c);
    }

    tcsetattr(terminal.get(), TCSAFLUSH, &original);
    for (std::size_t i = 0; i < kPromptSignals.size(); ++i) {
        sigaction(kPromptSignals[i], &previous[i], nullptr);
    }
    if (g_promptSignal != 0) {
        const int signalNumber = g_promptSignal;
        writeAll(terminal.get(), "\n");
        ::raise(signalNumber);
        // Not reached: none of these signals is ignored, so the raise ends the process.
        throw Failure(kExitFailure, "the key prompt was interrupted; nothing was done");
    }
    if (readError != 0) {
        throw ioFailure("read the key from", "the terminal '/dev/tty'",
                        {readError, std::generic_category()});
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

}  // namespace kestrune::cli
