/*
 * Starts the kestrune-cli binary in a forked child whose standard streams are picked by Streams,
 * then collects its exit status and standard error. The constructor prepares the error file and
 * the argument array before fork, so the child only rearranges descriptors and calls execv. wait()
 * reaps the child and reads the error file back. The destructor calls wait() itself if it was
 * never called. runTool and expectUsageError are built on this pair.
 */
#include "app/cli/tests/tool_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace kestrune::cli::testing {

ToolProcess::ToolProcess(const std::vector<std::string>& arguments, const Streams& streams) {
    FILE* errorFile = std::tmpfile();
    if (errorFile == nullptr) {
        throw std::runtime_error("tmpfile failed");
    }
    // The duplicate keeps the temporary file reachable after fclose. Its number is 3 or above, so
    // it never collides with a standard stream the child rearranges, and close-on-exec keeps it
    // out of the tool except as its stderr.
    m_errorFd = fcntl(fileno(errorFile), F_DUPFD_CLOEXEC, 3);
    std::fclose(errorFile);

    std::vector<std::string> argv{KESTRUNE_CLI_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argPointers;
    for (std::string& argument : argv) {
        argPointers.push_back(argument.data());
    }
    argPointers.push_back(nullptr);

    m_pid = fork();
    if (m_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    // The child's exit codes tell setup failures apart: 126 means the terminal could not be
    // opened, 127 means execv failed.
    if (m_pid == 0) {
        if (streams.newSession || !streams.controllingTerminal.empty()) {
            // setsid drops any inherited controlling terminal; a process must be a session leader
            // before opening a terminal can make it the controlling one.
            setsid();
        }
        if (!streams.controllingTerminal.empty()) {
            // The first terminal a session leader opens becomes its controlling terminal.
            const int terminal = ::open(streams.controllingTerminal.c_str(), O_RDWR);
            if (terminal < 0) {
                _exit(126);
            }
            ::close(terminal);
        }
        const int devNull = ::open("/dev/null", O_RDWR);
        dup2(streams.input >= 0 ? streams.input : devNull, STDIN_FILENO);
        dup2(streams.output >= 0 ? streams.output : devNull, STDOUT_FILENO);
        // dup2 clears close-on-exec on the new descriptor, so the tool inherits the error file as
        // descriptor 2.
        dup2(streams.error >= 0 ? streams.error : m_errorFd, STDERR_FILENO);
        for (const auto& [stream, fd] :
             {std::pair{streams.input, STDIN_FILENO}, std::pair{streams.output, STDOUT_FILENO},
              std::pair{streams.error, STDERR_FILENO}}) {
            // kClosedStream (-2) is below 0, so dup2 has first put /dev/null on that number;
            // closing it now leaves the stream closed.
            if (stream == kClosedStream) {
                ::close(fd);
            }
        }
        ::close(devNull);
        execv(argPointers[0], argPointers.data());
        _exit(127);
    }
}

ToolProcess::~ToolProcess() {
    if (m_pid > 0) {
        wait();
    }
    if (m_errorFd >= 0) {
        ::close(m_errorFd);
    }
}

ToolResult ToolProcess::wait() {
    ToolResult result;
    int status = 0;
    // waitpid is retried when a signal interrupts it, so the child is always reaped.
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signalNumber = WTERMSIG(status);
    }
    // The child wrote through the same open file, so the shared offset sits at the end; rewinding
    // is needed to read everything back.
    lseek(m_errorFd, 0, SEEK_SET);
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(m_errorFd, chunk, sizeof chunk)) > 0) {
        result.errorText.append(chunk, static_cast<std::size_t>(got));
    }
    return result;
}

ToolResult runTool(const std::vector<std::string>& arguments, const Streams& streams) {
    ToolProcess process(arguments, streams);
    return process.wait();
}

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

void expectUsageError(const std::vector<std::string>& arguments) {
    std::string shown;
    for (const auto& argument : arguments) shown += " '" + argument + "'";
    SCOPED_TRACE(shown);
    const ToolResult result = runTool(arguments);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(lineCount(result.errorText), 1u) << result.errorText;
    EXPECT_TRUE(result.errorText.starts_with("kestrune-cli: ")) << result.errorText;
}

}  // namespace kestrune::cli::testing
