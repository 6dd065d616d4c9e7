// kestrune-cli when things go wrong: one clear line on standard error, a non-zero exit, and an
// -o target that keeps exactly its old content with no temporary file left beside it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli/tests/scratch_folder.h"
#include "app/cli/tests/tool_process.h"
#include "cipher/dynamic_cipher.h"

namespace kestrune::cli::testing {
namespace {

const Bytes kOldContent = bytesOf("the target's old content");

// The one line on standard error, naming what failed and why.
void expectOneLineSaying(const ToolResult& result, const std::vector<std::string>& fragments) {
    EXPECT_EQ(result.exitCode, 1) << result.errorText;
    EXPECT_TRUE(result.errorText.starts_with("kestrune-cli: ")) << result.errorText;
    EXPECT_EQ(std::count(result.errorText.begin(), result.errorText.end(), '\n'), 1)
        << result.errorText;
    for (const std::string& fragment : fragments) {
        EXPECT_NE(result.errorText.find(fragment), std::string::npos)
            << "'" << fragment << "' missing from: " << result.errorText;
    }
}

// Too little input: nothing written, whether to standard output or to an -o target.
TEST(CliNothingToDo, ShortInputWritesNothing) {
    struct Case {
        const char* command;
        std::size_t inputSize;
        const char* says;
    };
    const Case cases[] = {
        {"encrypt", 0, "nothing to encrypt"},
        {"decrypt", 0, "is empty"},
        {"decrypt", 1, "fewer than 9 bytes"},
        {"decrypt", 8, "fewer than 9 bytes"},
    };
    for (const Case& c : cases) {
        for (const bool toFile : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.command << " of " << c.inputSize << " bytes"
                                              << (toFile ? " with -o" : " to standard output"));
            ScratchFolder folder;
            const std::string in = folder.file("in"), target = folder.file("target");
            writeBytes(in, patternBytes(c.inputSize));
            Fd stdoutFile(
                ::open(folder.file("stdout").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            ToolResult result;
            if (toFile) {
                writeBytes(target, kOldContent);
                result = runTool({c.command, "-o", target, in});
            } else {
                result = runTool({c.command, in}, Streams().to(stdoutFile.fd));
            }
            expectOneLineSaying(result, {c.says, "'" + in + "'"});
            EXPECT_TRUE(readBytes(folder.file("stdout")).empty());
            if (toFile) {
                EXPECT_EQ(readBytes(target), kOldContent);
                EXPECT_EQ(folder.entries(), (std::set<std::string>{"in", "stdout", "target"}));
            }
        }
    }
}

class CliFailure : public ::testing::Test {
protected:
    void SetUp() override {
        m_in = m_folder.file("in");
        writeBytes(m_in, patternBytes(4096));
    }

    // Runs encrypt into target, which holds kOldContent, and checks the failure left the
    // target and its folder as they were.
    void expectFailedWriteLeavesTarget(const std::filesystem::path& target,
                                       const std::string& reason) {
        const auto before = m_folder.entries(target.parent_path());
        const ToolResult result = runTool({"encrypt", "-o", target, m_in});
        expectOneLineSaying(result, {"cannot write '" + target.string() + "'", reason});
        EXPECT_EQ(readBytes(target), kOldContent);
        EXPECT_EQ(m_folder.entries(target.parent_path()), before);
    }

    ScratchFolder m_folder;
    std::string m_in;
};

TEST_F(CliFailure, InputMissingOrNotAFile) {
    expectOneLineSaying(runTool({"encrypt", m_folder.file("absent")}),
                        {"cannot read '" + m_folder.file("absent") + "'", std::strerror(ENOENT)});
    expectOneLineSaying(runTool({"decrypt", m_folder.path()}),
                        {"cannot read '" + m_folder.path().string() + "'", std::strerror(EISDIR)});
    expectOneLineSaying(runTool({"encrypt", "-k", m_folder.file("nokey"), m_in}),
                        {"key file '" + m_folder.file("nokey") + "'", std::strerror(ENOENT)});
    EXPECT_EQ(m_folder.entries(), std::set<std::string>{"in"});
}

TEST_F(CliFailure, OutputFolderMissing) {
    const std::string target = m_folder.file("absent/out");
    expectOneLineSaying(runTool({"encrypt", "-o", target, m_in}),
                        {"cannot write '" + target + "'", std::strerror(ENOENT)});
    EXPECT_EQ(m_folder.entries(), std::set<std::string>{"in"});
}

TEST_F(CliFailure, OutputIsAFolder) {
    std::filesystem::create_directory(m_folder.file("folder"));
    expectOneLineSaying(runTool({"encrypt", "-o", m_folder.file("folder"), m_in}),
                        {"cannot write '" + m_folder.file("folder") + "'", std::strerror(EISDIR)});
    EXPECT_TRUE(m_folder.entries(m_folder.file("folder")).empty());
}

// Permission bits do not stop root, so as root the folder is a read-only mount instead.
TEST_F(CliFailure, OutputFolderNotWritable) {
    const std::filesystem::path target = m_folder.path() / "locked" / "target";
    std::string reason;
    if (geteuid() == 0) {
        if (!m_folder.mountTmpfs("locked", 1 << 16, reason)) GTEST_SKIP() << reason;
        writeBytes(target, kOldContent);
        if (!m_folder.remountReadOnly("locked", reason)) GTEST_SKIP() << reason;
        expectFailedWriteLeavesTarget(target, std::strerror(EROFS));
    } else {
        std::filesystem::create_directory(target.parent_path());
        writeBytes(target, kOldContent);
        std::filesystem::permissions(target.parent_path(), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_exec);
        expectFailedWriteLeavesTarget(target, std::strerror(EACCES));
    }
}

TEST_F(CliFailure, FullDisk) {
    std::string reason;
    if (!m_folder.mountTmpfs("small", 256 << 10, reason)) GTEST_SKIP() << reason;
    writeBytes(m_in, patternBytes(1 << 20));
    const std::filesystem::path target = m_folder.path() / "small" / "target";
    writeBytes(target, kOldContent);
    expectFailedWriteLeavesTarget(target, std::strerror(ENOSPC));
}

TEST_F(CliFailure, StandardOutputFullOrClosed) {
    Fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_GE(full.fd, 0);
    expectOneLineSaying(runTool({"encrypt", m_in}, Streams().to(full.fd)),
                        {"cannot write standard output", std::strerror(ENOSPC)});

    // Closed, not a file that happens to get its number: before, the input took descriptor 1
    // and the tool said the output was the input itself.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"encrypt", m_in},
                                                      {"decrypt", "--force", m_in},
                                                      {"encrypt", "-o", "/dev/stdout", m_in},
                                                      {"info", m_in},
                                                      {"--version"}}) {
        SCOPED_TRACE(arguments.front() + " " + arguments.back());
        expectOneLineSaying(runTool(arguments, Streams().to(kClosedStream)),
                            {"standard output is closed"});
    }
}

// A reader that went away ends the tool as it ends cat: by SIGPIPE, without a word.
TEST_F(CliFailure, ClosedPipeEndsQuietly) {
    writeBytes(m_in, patternBytes(1 << 20));
    const std::string block = m_folder.file("block.kes");
    writeBytes(block, DynamicEncrypt(bytesOf("a letter of a few words\n"), "k", [] {
                   return BlockSeed{777, 7};
               }));
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"encrypt", m_in},
                                                      {"decrypt", "--force", m_in},
                                                      {"info", m_in},
                                                      {"recover", block},
                                                      {"recover", "--json", block},
                                                      {"--help"}}) {
        SCOPED_TRACE(arguments.front());
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[0]);
        Fd writeEnd(ends[1]);
        const ToolResult result = runTool(arguments, Streams().to(writeEnd.fd));
        EXPECT_EQ(result.signalNumber, SIGPIPE) << "exit " << result.exitCode;
        EXPECT_EQ(result.errorText, "");
    }
}

TEST_F(CliFailure, StandardInputClosed) {
    expectOneLineSaying(
        runTool({"encrypt", "-o", m_folder.file("out")}, Streams().from(kClosedStream)),
        {"standard input is closed"});
    EXPECT_FALSE(std::filesystem::exists(m_folder.file("out")));
}

// The key prompt needs a terminal; without one it says so instead of waiting.
TEST_F(CliFailure, PromptWithoutTerminal) {
    expectOneLineSaying(runTool({"encrypt", "-p", m_in}, Streams().inNewSession()), {"/dev/tty"});
}

// -o may name the input, with --in-place: the input stays open while the new content is written
// beside it.
TEST(CliOutput, OutputMayBeTheInput) {
    ScratchFolder folder;
    const std::string file = folder.file("data");
    const Bytes data = patternBytes((3 << 20) + 5);
    writeBytes(file, data);
    ToolResult result = runTool({"encrypt", "--in-place", "-o", file, file});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    const Bytes block = readBytes(file);
    EXPECT_EQ(block.size(), data.size() + kHeaderSize);
    EXPECT_EQ(DynamicDecrypt(block, ""), data);

    result = runTool({"decrypt", "-o", file, "--in-place", file});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    EXPECT_EQ(readBytes(file), data);
    EXPECT_EQ(folder.entries(), std::set<std::string>{"data"});
}

TEST(CliOutput, ReplacedFileKeepsItsPermissions) {
    ScratchFolder folder;
    writeBytes(folder.file("in"), patternBytes(10));
    for (const mode_t mode : {0600u, 0640u, 0604u, 0755u}) {
        SCOPED_TRACE(::testing::Message() << std::oct << mode);
        const std::string target = folder.file("target");
        writeBytes(target, kOldContent);
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        ASSERT_EQ(runTool({"encrypt", "-o", target, folder.file("in")}).exitCode, 0);
        struct stat status {};
        ASSERT_EQ(stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
        EXPECT_EQ(readBytes(target).size(), 18u);
    }
    // A new file gets the umask's permissions, as with any other program.
    const mode_t mask = umask(027);
    ASSERT_EQ(runTool({"encrypt", "-o", folder.file("new"), folder.file("in")}).exitCode, 0);
    umask(mask);
    struct stat status {};
    ASSERT_EQ(stat(folder.file("new").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// A signal in the middle of a long -o write: the target keeps its old content and the
// temporary file goes away with the process.
class CliInterrupted : public ::testing::TestWithParam<int> {};

TEST_P(CliInterrupted, LeavesTargetUnchanged) {
    ScratchFolder folder;
    const std::string target = folder.file("target");
    writeBytes(target, kOldContent);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    Fd readEnd(ends[0]), writeEnd(ends[1]);
    ToolProcess tool({"encrypt", "-o", target}, Streams().from(readEnd.fd));
    readEnd.close();
    // Once these writes return, the tool has read all but a pipe's worth and written it to its
    // temporary file; the input stays open, so it is still in the middle of the write.
    const Bytes chunk = patternBytes(1 << 20);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(::write(writeEnd.fd, chunk.data(), chunk.size()),
                  static_cast<ssize_t>(chunk.size()));
    }
    // The new content is in a file without a name until it is complete; the tool holds it open.
    bool writingIntoFolder = false;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(tool.pid()) + "/fd")) {
        std::error_code ignored;
        writingIntoFolder = writingIntoFolder || std::filesystem::read_symlink(fd.path(), ignored)
                                                     .string()
                                                     .starts_with(folder.path().string());
    }
    ASSERT_EQ(kill(tool.pid(), GetParam()), 0);
    EXPECT_TRUE(writingIntoFolder) << "no new file open in the target's folder while writing";
    const ToolResult result = tool.wait();
    EXPECT_EQ(result.signalNumber, GetParam());
    EXPECT_EQ(readBytes(target), kOldContent);
    EXPECT_EQ(folder.entries(), std::set<std::string>{"target"});
}

INSTANTIATE_TEST_SUITE_P(Cli, CliInterrupted,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGKILL),
                         [](const auto& paramInfo) {
                             return std::string(sigabbrev_np(paramInfo.param));
                         });

// A pseudo-terminal stands in for the user's terminal.
class CliTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
            GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
        }
        m_slavePath = ptsname(m_master);
        // Held open so that reading the master waits for output instead of failing with EIO
        // while the tool has not opened the terminal yet. O_NOCTTY keeps it free to become the
        // tool's controlling terminal.
        m_slave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    void TearDown() override {
        if (m_slave >= 0) ::close(m_slave);
        if (m_master >= 0) ::close(m_master);
    }

    // What the tool has written to the terminal so far, waiting for at least `until`.
    std::string readTerminalUntil(const std::string& until) {
        std::string text;
        char chunk[256];
        while (text.find(until) == std::string::npos) {
            const ssize_t got = ::read(m_master, chunk, sizeof chunk);
            if (got <= 0) break;
            text.append(chunk, static_cast<std::size_t>(got));
        }
        return text;
    }

    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    ScratchFolder m_folder;
};

TEST_F(CliTerminal, RefusesToWriteABlockToATerminal) {
    writeBytes(m_folder.file("in"), bytesOf("data"));
    const ToolResult result = runTool({"encrypt", m_folder.file("in")}, Streams().to(m_slave));
    expectOneLineSaying(result, {"terminal", "standard output"});

    // Decrypted data is the user's own and may go to the terminal.
    writeBytes(m_folder.file("block"), DynamicEncrypt(bytesOf("readable"), "", [] {
                   return BlockSeed{1, 2};
               }));
    const ToolResult shown = runTool({"decrypt", m_folder.file("block")}, Streams().to(m_slave));
    EXPECT_EQ(shown.exitCode, 0) << shown.errorText;
    EXPECT_EQ(readTerminalUntil("readable"), "readable");
}

TEST_F(CliTerminal, PromptReadsTheKeyWithoutEcho) {
    writeBytes(m_folder.file("in"), patternBytes(50));
    ToolProcess tool({"encrypt", "-p", "-o", m_folder.file("block"), m_folder.file("in")},
                     Streams().withTerminal(m_slavePath));
    const std::string typed = "typed key\n";
    // Encryption asks twice, so that a typo does not make a block under an unintended key.
    EXPECT_EQ(readTerminalUntil("Key: "), "Key: ");
    ASSERT_EQ(::write(m_master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_EQ(readTerminalUntil("Same key again: "), "\r\nSame key again: ");
    ASSERT_EQ(::write(m_master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    const ToolResult result = tool.wait();
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    // Only the line break comes back, not the key. (Non-blocking: a missing echo fails here
    // instead of hanging.)
    ASSERT_EQ(fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK), 0);
    char echoed[64];
    const ssize_t got = ::read(m_master, echoed, sizeof echoed);
    EXPECT_EQ(std::string(echoed, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), "\r\n");
    EXPECT_EQ(DynamicDecrypt(readBytes(m_folder.file("block")), "typed key"), patternBytes(50));
}

}  // namespace
}  // namespace kestrune::cli::testing
