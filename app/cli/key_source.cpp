#include "app/cli/key_source.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include "app/cli/failure.h"
#include "platform/descriptor_io.h"
#include "platform/encoding_conversion.h"
#include "platform/file_error.h"
#include "text/utf8_sequence.h"

namespace kestrune::cli {
namespace {

// How much of a key file is read at most: enough for a key at the limit in any encoding
// (UTF-32 takes 4 bytes for what UTF-8 writes in 1), with a byte-order mark and a line break.
constexpr std::size_t kMaximumKeyFileSize = 4 * kMaximumKeySize + 16;

// How many times -p asks for the key and its confirmation before it gives up on two entries that
// differ.
constexpr int kKeyAttempts = 3;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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

// Prompts and line breaks on the terminal. A failed write loses only the prompt's cosmetics: the
// key is still read, and a terminal that cannot be read fails there.
void show(int terminal, std::string_view text) {
    static_cast<void>(WriteAll(terminal, text));
}

// The signal that interrupted the prompt, if any. Only these flags are touched in the handlers.
volatile sig_atomic_t g_promptSignal = 0;
// A stop asked for at the prompt (Ctrl-Z), and a continue after any stop.
volatile sig_atomic_t g_stopSignal = 0;
volatile sig_atomic_t g_continued = 0;

extern "C" void notePromptSignal(int signalNumber) {
    g_promptSignal = signalNumber;
}

extern "C" void noteStop(int signalNumber) {
    g_stopSignal = signalNumber;
}

extern "C" void noteContinue(int) {
    g_continued = 1;
}

constexpr std::array kPromptSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Turns echo off and checks that it is off: tcsetattr() succeeds when any one of the changes was
// made. Returns 0 or the reason.
int silence(int terminal, const termios& silent) {
    int result = 0;
    do {
        result = tcsetattr(terminal, TCSAFLUSH, &silent);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        return errno;
    }
    termios now{};
    if (tcgetattr(terminal, &now) != 0) {
        return errno;
    }
    return (now.c_lflag & ECHO) != 0 ? ENOTSUP : 0;
}

// Puts the terminal back, also after an interruption by a signal.
void restore(int terminal, const termios& original) {
    while (tcsetattr(terminal, TCSAFLUSH, &original) != 0 && errno == EINTR) {
    }
}

}  // namespace

std::string withoutOneLineBreak(std::string_view text) {
    if (text.ends_with("\r\n")) {
        text.remove_suffix(2);
    } else if (text.ends_with('\n')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

KeyFileText keyTextOfFile(std::string_view bytes, const std::optional<std::string>& encoding,
                          std::size_t limit) {
    KeyFileText result;
    if (encoding) {
        Utf8Conversion converted = ConvertToUtf8(bytes, *encoding);
        switch (converted.status) {
            case Utf8Conversion::Status::Converted:
                result.utf8 = std::move(converted.utf8);
                break;
            case Utf8Conversion::Status::UnknownEncoding:
                result.problem = KeyFileText::Problem::UnknownEncoding;
                return result;
            case Utf8Conversion::Status::InvalidInput:
                result.problem = KeyFileText::Problem::NotInEncoding;
                result.badOffset = converted.invalidOffset;
                return result;
        }
    } else if (const auto invalid = FirstInvalidUtf8(bytes)) {
        result.problem = KeyFileText::Problem::NotUtf8;
        result.badOffset = *invalid;
        return result;
    } else {
        result.utf8 = std::string(bytes);
    }
    std::string_view text = result.utf8;
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    result.utf8 = withoutOneLineBreak(text);
    if (result.utf8.size() > limit) {
        result.problem = KeyFileText::Problem::TooLarge;
        result.utf8.clear();
    } else if (result.utf8.empty()) {
        // An empty key would silently be the built-in one, which anybody can use.
        result.problem = KeyFileText::Problem::Empty;
    } else if (const auto zero = result.utf8.find('\0'); zero != std::string::npos) {
        // Typed text holds no zero byte: this is text in another encoding, UTF-16 most likely,
        // which would otherwise become a quite different key.
        result.problem = KeyFileText::Problem::HasZeroByte;
        result.badOffset = zero;
        result.utf8.clear();
    }
    return result;
}

std::string readKeyFile(const std::string& path, const std::optional<std::string>& encoding) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        throw ioFailure(_("cannot read key file %1: %2"), quoted(path), LastErrno());
    }
    const auto unusable = [&](const std::string& reason) {
        return Failure(kExitFailure,
                       format(_("cannot use key file %1: %2"), {quoted(path), reason}));
    };
    const auto tooLarge = [&] {
        return unusable(_("its key is larger than 1 MiB, which no key text is"));
    };
    const DescriptorRead read = ReadAll(file.get(), kMaximumKeyFileSize);
    if (read.error) {
        throw ioFailure(_("cannot read key file %1: %2"), quoted(path), read.error);
    }
    if (read.overLimit) {
        throw tooLarge();
    }
    KeyFileText key = keyTextOfFile(read.bytes, encoding);
    switch (key.problem) {
        case KeyFileText::Problem::None:
            return std::move(key.utf8);
        case KeyFileText::Problem::NotUtf8:
            throw unusable(format(_("it is not UTF-8 text (byte %1); for another encoding add "
                                    "--key-encoding NAME, such as GBK"),
                                  {std::to_string(key.badOffset)}));
        case KeyFileText::Problem::UnknownEncoding:
            throw Failure(
                kExitUsage,
                format(_("unknown encoding %1 for --key-encoding ('iconv -l' lists them)"),
                       {quoted(*encoding)}));
        case KeyFileText::Problem::NotInEncoding:
            throw unusable(format(_("it is not %1 text (byte %2)"),
                                  {quoted(*encoding), std::to_string(key.badOffset)}));
        case KeyFileText::Problem::TooLarge:
            throw tooLarge();
        case KeyFileText::Problem::Empty:
            throw unusable(_("it holds no key; to use the built-in key, leave out -k and -p"));
        case KeyFileText::Problem::HasZeroByte:
            throw unusable(format(_("it holds a zero byte (character %1), which no typed key "
                                    "has; for UTF-16 or another encoding add --key-encoding NAME"),
                                  {std::to_string(key.badOffset)}));
    }
    throw tooLarge();  // not reached: every problem is handled above
}

std::string promptForKey(bool confirm) {
    const FileDescriptor terminal(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (terminal.get() < 0) {
        throw ioFailure(_("cannot ask for the key on the terminal %1: %2"), "'/dev/tty'",
                        LastErrno());
    }
    termios original{};
    if (tcgetattr(terminal.get(), &original) != 0) {
        throw ioFailure(_("cannot ask for the key on the terminal %1: %2"), "'/dev/tty'",
                        LastErrno());
    }

    // A signal must not leave the terminal without echo: while the prompt waits, the signals
    // only set a flag (without SA_RESTART, so read() returns), and are raised again once the
    // terminal is back as it was. A stop (Ctrl-Z) gives the terminal back with echo and stops;
    // after any stop, whoever had the terminal meanwhile (the shell) may have turned echo on
    // again, so it is turned off again before another key is read.
    g_promptSignal = 0;
    g_stopSignal = 0;
    g_continued = 0;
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
    struct sigaction previousStop {};
    struct sigaction previousContinue {};
    struct sigaction stopping {};
    stopping.sa_handler = noteStop;
    sigemptyset(&stopping.sa_mask);
    struct sigaction continuing {};
    continuing.sa_handler = noteContinue;
    sigemptyset(&continuing.sa_mask);
    sigaction(SIGTSTP, nullptr, &previousStop);
    const bool stopsAllowed = previousStop.sa_handler != SIG_IGN;
    if (stopsAllowed) {
        sigaction(SIGTSTP, &stopping, nullptr);
    }
    sigaction(SIGCONT, &continuing, &previousContinue);
    const auto restoreSignals = [&] {
        for (std::size_t i = 0; i < kPromptSignals.size(); ++i) {
            sigaction(kPromptSignals[i], &previous[i], nullptr);
        }
        if (stopsAllowed) {
            sigaction(SIGTSTP, &previousStop, nullptr);
        }
        sigaction(SIGCONT, &previousContinue, nullptr);
    };

    // Without echo, and byte by byte: in the terminal's line mode a line longer than its buffer
    // (4095 bytes) would be cut without a word, and a pasted key would silently be another.
    // Erasing, Ctrl-U and Ctrl-D keep their meanings below; Ctrl-C still interrupts.
    termios silent = original;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    silent.c_cc[VMIN] = 1;
    silent.c_cc[VTIME] = 0;
    const auto special = [&original](char c, int which) {
        return original.c_cc[which] != _POSIX_VDISABLE &&
               static_cast<cc_t>(c) == original.c_cc[which];
    };
    if (const int error = silence(terminal.get(), silent)) {
        restore(terminal.get(), original);
        restoreSignals();
        throw Failure(kExitFailure,
                      format(_("cannot turn off echo on the terminal '/dev/tty' (%1), so the key "
                               "would show as it is typed; nothing was done (-k KEYFILE reads it "
                               "from a file)"),
                             {std::generic_category().message(error)}));
    }
    int echoError = 0;

    // Each entry: its text, and whether it ended with the end of input instead of Enter.
    struct Entry {
        std::string text;
        bool endOfInput = false;
        std::optional<std::size_t> zeroAt;  // where the first zero byte typed is, in bytes
        bool tooLong = false;
    };
    std::array<Entry, 2> entries;
    const std::size_t wanted = confirm ? 2 : 1;
    std::size_t done = 0;
    int mismatches = 0;
    int readError = 0;
    while (done < wanted && g_promptSignal == 0 && readError == 0 && echoError == 0) {
        Entry& entry = entries[done];
        show(terminal.get(), done == 0 ? _("Key: ") : _("Same key again: "));
        while (g_promptSignal == 0) {
            if (g_stopSignal != 0) {
                // Stops here, with the terminal as it was, until continued.
                g_stopSignal = 0;
                restore(terminal.get(), original);
                show(terminal.get(), "\n");
                signal(SIGTSTP, SIG_DFL);
                raise(SIGTSTP);
                sigaction(SIGTSTP, &stopping, nullptr);
                g_continued = 1;
            }
            if (g_continued != 0) {
                // What was typed before the stop is gone with the flush; this entry starts over.
                g_continued = 0;
                echoError = silence(terminal.get(), silent);
                if (echoError != 0) {
                    break;
                }
                entry.text.clear();
                show(terminal.get(), done == 0 ? _("Key: ") : _("Same key again: "));
            }
            char c = 0;
            const ssize_t got = ::read(terminal.get(), &c, 1);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                readError = errno;
                break;
            }
            if (got == 0 || (special(c, VEOF) && entry.text.empty())) {
                entry.endOfInput = true;
                break;
            }
            if (c == '\n' || (c == '\r' && (original.c_iflag & ICRNL) == 0)) {
                break;
            }
            if (special(c, VEOF)) {
                continue;  // as in line mode: ends nothing but an empty entry
            }
            if (special(c, VERASE) || c == '\b') {
                // One character, all the bytes of its UTF-8 form.
                while (!entry.text.empty() &&
                       (static_cast<unsigned char>(entry.text.back()) & 0xC0) == 0x80) {
                    entry.text.pop_back();
                }
                if (!entry.text.empty()) {
                    entry.text.pop_back();
                }
                continue;
            }
            if (special(c, VKILL)) {
                entry.text.clear();
                continue;
            }
            if (c == '\0' && !entry.zeroAt) {
                entry.zeroAt = entry.text.size();
            }
            if (entry.text.size() == kMaximumKeySize) {
                entry.tooLong = true;  // read to the end of the line, kept no further
                continue;
            }
            entry.text.push_back(c);
        }
        if (entry.text.ends_with('\r')) {
            entry.text.pop_back();
        }
        ++done;
        // Without echo the Enter does not move the cursor, nor does Ctrl-D.
        show(terminal.get(), "\n");
        if (entry.text.empty() || entry.zeroAt || entry.tooLong) {
            break;  // refused below
        }
        // A typing mistake in either entry: both are asked for again, a few times.
        if (confirm && done == 2 && entries[0].text != entries[1].text &&
            ++mismatches < kKeyAttempts) {
            show(terminal.get(), _("The two keys differ; enter the key again.\n"));
            entries = {};
            done = 0;
        }
    }

    restore(terminal.get(), original);
    restoreSignals();
    if (g_promptSignal != 0) {
        const int signalNumber = g_promptSignal;
        show(terminal.get(), "\n");
        ::raise(signalNumber);
        // Not reached: none of these signals is ignored, so the raise ends the process.
        throw Failure(kExitFailure, _("the key prompt was interrupted; nothing was done"));
    }
    if (echoError != 0) {
        throw Failure(kExitFailure,
                      format(_("cannot turn off echo on the terminal '/dev/tty' again after a stop "
                               "(%1); nothing was done"),
                             {std::generic_category().message(echoError)}));
    }
    if (readError != 0) {
        throw ioFailure(_("cannot read the key from the terminal %1: %2"), "'/dev/tty'",
                        {readError, std::generic_category()});
    }
    const Entry& last = entries[done - 1];
    if (last.zeroAt) {
        // As a key file with one is refused: no key text holds a zero byte.
        throw Failure(kExitFailure,
                      format(_("the key typed holds a zero byte (Ctrl-@ or Ctrl-Space, at byte "
                               "%1), which no key text has; nothing was done"),
                             {std::to_string(*last.zeroAt)}));
    }
    if (last.tooLong) {
        throw Failure(kExitFailure, _("the key typed is longer than 1 MiB, which no key text "
                                      "is; nothing was done"));
    }
    if (last.endOfInput && last.text.empty()) {
        throw Failure(kExitFailure, _("no key entered (end of input); nothing was done"));
    }
    if (last.text.empty()) {
        throw Failure(kExitFailure,
                      _("no key entered; nothing was done (without -p the built-in key is used)"));
    }
    if (confirm && entries[0].text != entries[1].text) {
        throw Failure(kExitFailure,
                      format(_("the two keys entered differ, %1 times; nothing was done"),
                             {std::to_string(kKeyAttempts)}));
    }
    return entries[0].text;
}

}  // namespace kestrune::cli
