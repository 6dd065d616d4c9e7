#pragma once

// Runs the real kestrune-cli binary in a child process with chosen standard streams.

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace kestrune::cli::testing {

// A plain descriptor that closes itself.
struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void close() {
        ::close(fd);
        fd = -1;
    }
};

struct ToolResult {
    int exitCode = -1;      // -1 when ended by a signal
    int signalNumber = 0;   // the signal that ended it, or 0
    std::string errorText;  // everything written to standard error, unless it went elsewhere
};

// As a stream of Streams: the tool starts with it closed (`<&-`, `>&-`).
inline constexpr int kClosedStream = -2;

struct Streams {
    int input = -1;   // standard input; -1 is /dev/null
    int output = -1;  // standard output; -1 is /dev/null
    // Standard error; -1 collects it into ToolResult::errorText.
    int error = -1;
    // Starts the tool in a session of its own; with a terminal path (a pty's slave), that
    // terminal becomes its /dev/tty, without one it has no terminal at all.
    bool newSession = false;
    std::string controllingTerminal;

    Streams& from(int fd) {
        input = fd;
        return *this;
    }
    Streams& to(int fd) {
        output = fd;
        return *this;
    }
    Streams& errorsTo(int fd) {
        error = fd;
        return *this;
    }
    Streams& inNewSession() {
        newSession = true;
        return *this;
    }
    Streams& withTerminal(std::string path) {
        controllingTerminal = std::move(path);
        return *this;
    }
};

class ToolProcess {
public:
    ToolProcess(const std::vector<std::string>& arguments, const Streams& streams);
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return m_pid; }
    // Waits for the end and collects the result.
    ToolResult wait();

private:
    pid_t m_pid = -1;
    int m_errorFd = -1;
};

// Starts the tool and waits for it.
ToolResult runTool(const std::vector<std::string>& arguments, const Streams& streams = {});

// The number of lines a message has (its line breaks).
[[nodiscard]] std::size_t lineCount(const std::string& text);

// Runs the tool with arguments that make a usage error, and expects what every usage error
// gives: exit status 2 and one line that starts with "kestrune-cli: ".
void expectUsageError(const std::vector<std::string>& arguments);

}  // namespace kestrune::cli::testing
