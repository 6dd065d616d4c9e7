// The file-safety table run against the real kestrune-cli: each case as a process, as nobody
// through setpriv where root would pass the check, paused in the middle of its write where the
// case acts there.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "testing/file_safety_cases.h"
#include "text/file_name_quoting.h"

namespace kestrune::filesafety {

void PrintTo(const FileSafetyCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

namespace {

namespace fs = std::filesystem;

struct ToolEnd {
    int exitCode = -1;     // -1 when ended by a signal
    int signalNumber = 0;  // the signal that ended it
    std::string errorText;
    std::string problem;  // of the run itself, not of the tool
};

// The tool with the case's arguments, standard streams, limits and user.
class Tool {
public:
    Tool(const FileSafetyCase& testCase, const Workspace& workspace) {
        FILE* errorFile = std::tmpfile();
        if (errorFile == nullptr) {
            throw std::runtime_error("tmpfile failed");
        }
        m_errorFd = ::fcntl(fileno(errorFile), F_DUPFD_CLOEXEC, 3);
        std::fclose(errorFile);

        std::vector<std::string> arguments;
        if (testCase.unprivileged) {
            arguments = {"setpriv", "--reuid=" + std::to_string(UnprivilegedUser()),
                         "--regid=" + std::to_string(UnprivilegedGroup()), "--clear-groups", "--"};
        }
        arguments.push_back(KESTRUNE_CLI_PATH);
        arguments.push_back(testCase.direction == Direction::Encrypt ? "encrypt" : "decrypt");
        if (testCase.direction == Direction::Decrypt) {
            // The inputs are not blocks: this table is about the files, not the block check.
            arguments.push_back("--force");
        }
        if (testCase.outputRoute == OutputRoute::Option) {
            arguments.push_back("-o");
            arguments.push_back(workspace.target);
        }
        arguments.push_back(workspace.input);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);

        m_pid = ::fork();
        if (m_pid < 0) {
            throw std::runtime_error("fork failed");
        }
        if (m_pid == 0) {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT would otherwise write a core file
            if (testCase.fileSizeLimit > 0) {
                const rlimit limit{testCase.fileSizeLimit, testCase.fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            const int devNull = ::open("/dev/null", O_RDWR);
            const int output =
                testCase.outputRoute == OutputRoute::AppendedToOutput
                    ? ::open(workspace.target.c_str(), O_WRONLY | O_APPEND | O_NOCTTY)
                    : devNull;
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(output, STDOUT_FILENO);
            ::dup2(m_errorFd, STDERR_FILENO);
            if (testCase.outputRoute == OutputRoute::ClosedOutput) {
                ::close(STDOUT_FILENO);
            }
            if (testCase.closedStream == ClosedStream::StandardError) {
                ::close(STDERR_FILENO);
            }
            ::umask(kCommandUmask);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }

    ~Tool() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            finish();
        }
        ::close(m_errorFd);
    }

    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // Waits until the tool has written part of its result into a new file in the target's
    // folder, and stops it there; false, with a problem, when it ended first.
    bool pauseMidWrite(const Workspace& workspace, std::string& problem) {
        const fs::path folder = fs::weakly_canonical(workspace.target).parent_path();
        const fs::path fds = "/proc/" + std::to_string(m_pid) + "/fd";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                problem = "the tool ended before it could be paused in the middle of its write";
                return false;
            }
            std::error_code error;
            for (fs::directory_iterator it(fds, error), end; !error && it != end;
                 it.increment(error)) {
                std::error_code unreadable;
                const fs::path open = fs::read_symlink(it->path(), unreadable);
                struct stat written {};
                if (!unreadable && open.parent_path() == folder &&
                    ::stat(it->path().c_str(), &written) == 0 && S_ISREG(written.st_mode) &&
                    written.st_size > 0 && open.filename() != workspace.target.filename() &&
                    open != fs::weakly_canonical(workspace.input)) {
                    ::kill(m_pid, SIGSTOP);
                    int stopped = 0;
                    ::waitpid(m_pid, &stopped, WUNTRACED);
                    if (!WIFSTOPPED(stopped)) {
                        m_pid = -1;
                        problem = "the tool ended before it could be paused";
                        return false;
                    }
                    return true;
                }
            }
        }
        problem = "the tool never wrote into the target's folder";
        return false;
    }

    void signal(int signalNumber) { ::kill(m_pid, signalNumber); }

    ToolEnd finish() {
        ToolEnd end;
        if (m_pid > 0) {
            ::kill(m_pid, SIGCONT);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
            if (WIFEXITED(status)) {
                end.exitCode = WEXITSTATUS(status);
            } else if (WIFSIGNALED(status)) {
                end.signalNumber = WTERMSIG(status);
            }
        }
        ::lseek(m_errorFd, 0, SEEK_SET);
        char chunk[4096];
        ssize_t got = 0;
        while ((got = ::read(m_errorFd, chunk, sizeof chunk)) > 0) {
            end.errorText.append(chunk, static_cast<std::size_t>(got));
        }
        return end;
    }

private:
    pid_t m_pid = -1;
    int m_errorFd = -1;
};

std::string joined(const std::vector<std::string>& problems) {
    std::string text;
    for (const std::string& problem : problems) {
        text += "\n  " + problem;
    }
    return text;
}

class ToolFileSafety : public ::testing::TestWithParam<FileSafetyCase> {};

TEST_P(ToolFileSafety, TargetAndFolderAsPromised) {
    const FileSafetyCase& testCase = GetParam();
    if (!testCase.notInTool.empty()) {
        GTEST_SKIP() << testCase.notInTool;
    }
    if (testCase.unprivileged && ::geteuid() != 0) {
        GTEST_SKIP() << "only root can run the tool as nobody";
    }
    Workspace workspace;
    if (const auto reason = testCase.prepare(workspace)) {
        GTEST_SKIP() << *reason;
    }
    const Snapshot before = TakeSnapshot(workspace);

    ToolEnd end;
    {
        Tool tool(testCase, workspace);
        if (testCase.midTransfer != MidTransfer::Nothing) {
            std::string problem;
            ASSERT_TRUE(tool.pauseMidWrite(workspace, problem)) << problem;
            if (testCase.midTransfer == MidTransfer::Signal) {
                tool.signal(testCase.signalNumber);
            } else {
                problem = ChangeInput(testCase, workspace);
                ASSERT_EQ(problem, "");
            }
        }
        end = tool.finish();
    }

    switch (testCase.ending) {
        case Ending::Written: {
            EXPECT_EQ(end.exitCode, 0) << end.errorText;
            // The cases decrypt random bytes, which look like nothing: the one line that says
            // the key may be wrong, and nothing else.
            const std::string warning =
                testCase.direction == kestrune::Direction::Decrypt &&
                        testCase.closedStream != ClosedStream::StandardError
                    ? "kestrune-cli: warning: the data decrypted from " +
                          QuotedFileName(workspace.input.native()) +
                          " looks like neither text nor a known file type; the key may be wrong\n"
                    : "";
            EXPECT_EQ(end.errorText, warning);
            break;
        }
        case Ending::Failed:
            EXPECT_EQ(end.exitCode, 1) << end.errorText;
            EXPECT_EQ(joined(CheckToolMessage(testCase, workspace, end.errorText)), "");
            break;
        case Ending::Killed:
            EXPECT_EQ(end.signalNumber, testCase.signalNumber)
                << "exit " << end.exitCode << ": " << end.errorText;
            break;
    }
    EXPECT_EQ(joined(CheckFiles(testCase, workspace, before)), "");
}

INSTANTIATE_TEST_SUITE_P(Cli, ToolFileSafety, ::testing::ValuesIn(FileSafetyCases()),
                         [](const ::testing::TestParamInfo<FileSafetyCase>& paramInfo) {
                             std::string name;
                             for (const char c : paramInfo.param.name) {
                                 const bool plain = (c >= 'a' && c <= 'z') ||
                                                    (c >= 'A' && c <= 'Z') ||
                                                    (c >= '0' && c <= '9');
                                 if (plain) {
                                     name += c;
                                 } else if (!name.empty() && name.back() != '_') {
                                     name += '_';
                                 }
                             }
                             return name;
                         });

}  // namespace
}  // namespace kestrune::filesafety
