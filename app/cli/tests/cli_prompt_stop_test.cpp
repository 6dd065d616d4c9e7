// The key prompt when the tool is stopped and continued: whoever has the terminal meanwhile (the
// shell) turns echo back on, and the key typed after the continue must still not show.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/cli/tests/pseudo_terminal.h"
#include "app/cli/tests/scratch_folder.h"
#include "app/cli/tests/tool_process.h"
#include "cipher/dynamic_cipher.h"

namespace kestrune::cli::testing {
namespace {

constexpr const char* kKey = "hidden-key-7Qx";
constexpr const char* kShell = "/bin/bash";

// An interactive bash with job control on the pseudo-terminal, as a user's terminal has it.
class Shell {
public:
    explicit Shell(const PseudoTerminal& terminal) {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setsid();
            // The first terminal a session leader opens becomes its controlling terminal.
            const int slave = ::open(terminal.slavePath().c_str(), O_RDWR);
            if (slave < 0) {
                ::_exit(126);
            }
            for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
                ::dup2(slave, fd);
            }
            ::setenv("PS1", "shell$ ", 1);
            ::setenv("TERM", "dumb", 1);
            ::execl(kShell, "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Shell() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Waits for the shell to end after `exit`.
    bool ended() {
        int status = 0;
        const bool done = ::waitpid(m_pid, &status, 0) == m_pid;
        m_pid = -1;
        return done;
    }

private:
    pid_t m_pid = -1;
};

void expectBlockOfKey(const ScratchFolder& folder, const Bytes& data) {
    const Bytes block = readBytes(folder.file("out"));
    EXPECT_EQ(block.size(), data.size() + 8);
    EXPECT_EQ(DynamicDecrypt(block, kKey), data);
}

void typeKeyTwice(PseudoTerminal& terminal, std::string& shown) {
    terminal.type(std::string(kKey) + "\n");
    shown += terminal.readUntil("Same key again: ");
    terminal.type(std::string(kKey) + "\n");
}

// Ctrl-Z at the prompt, then fg: the way a user does it.
TEST(CliPromptStop, CtrlZAndFgInAShellKeepTheKeyHidden) {
    if (::access(kShell, X_OK) != 0) GTEST_SKIP() << "no " << kShell << " to run the tool under";
    PseudoTerminal terminal;
    if (!terminal.isOpen()) GTEST_SKIP() << terminal.reason();
    ScratchFolder folder;
    const Bytes data = patternBytes(100);
    writeBytes(folder.file("in"), data);

    Shell shell(terminal);
    std::string shown = terminal.readUntil("shell$ ");
    ASSERT_NE(shown.find("shell$ "), std::string::npos) << "bash did not start: " << shown;
    terminal.type(std::string(KESTRUNE_CLI_PATH) + " encrypt -p -o " + folder.file("out") + " " +
                  folder.file("in") + "\n");
    std::string part = terminal.readUntil("Key: ");
    shown += part;
    ASSERT_NE(part.find("Key: "), std::string::npos) << shown;

    terminal.type("\x1a");  // Ctrl-Z
    part = terminal.readUntil("shell$ ");
    shown += part;
    ASSERT_NE(part.find("Stopped"), std::string::npos) << shown;
    terminal.type("fg\n");
    part = terminal.readUntil("Key: ");
    shown += part;
    ASSERT_NE(part.find("Key: "), std::string::npos) << "no prompt after fg: " << shown;

    typeKeyTwice(terminal, shown);
    shown += terminal.readUntil("shell$ ");
    terminal.type("exit\n");
    shown += terminal.readUntil("exit");
    EXPECT_TRUE(shell.ended());

    EXPECT_EQ(shown.find(kKey), std::string::npos) << "the key was echoed: " << shown;
    expectBlockOfKey(folder, data);
}

// Stopped by SIGSTOP, which no program can catch, and echo turned on while it stands still.
TEST(CliPromptStop, EchoTurnedOnWhileStoppedIsTurnedOffAgain) {
    PseudoTerminal terminal;
    if (!terminal.isOpen()) GTEST_SKIP() << terminal.reason();
    ScratchFolder folder;
    const Bytes data = patternBytes(100);
    writeBytes(folder.file("in"), data);

    ToolProcess tool({"encrypt", "-p", "-o", folder.file("out"), folder.file("in")},
                     Streams().withTerminal(terminal.slavePath()));
    std::string shown = terminal.readUntil("Key: ");
    ASSERT_NE(shown.find("Key: "), std::string::npos) << shown;

    ASSERT_EQ(::kill(tool.pid(), SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(tool.pid(), &status, WUNTRACED), tool.pid());
    ASSERT_TRUE(WIFSTOPPED(status));
    termios modes{};
    ASSERT_EQ(::tcgetattr(terminal.slave(), &modes), 0);
    modes.c_lflag |= ECHO;
    ASSERT_EQ(::tcsetattr(terminal.slave(), TCSANOW, &modes), 0);
    ASSERT_EQ(::kill(tool.pid(), SIGCONT), 0);

    const std::string part = terminal.readUntil("Key: ");
    shown += part;
    ASSERT_NE(part.find("Key: "), std::string::npos) << "no new prompt after the continue";
    typeKeyTwice(terminal, shown);
    const ToolResult result = tool.wait();
    shown += terminal.readAvailable();
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    EXPECT_EQ(shown.find(kKey), std::string::npos) << "the key was echoed: " << shown;
    expectBlockOfKey(folder, data);
}

}  // namespace
}  // namespace kestrune::cli::testing
