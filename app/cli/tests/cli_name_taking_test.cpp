// The moment a result takes its name: what the run was promised when it was planned must still
// hold then. A descriptor named as the target, a file or link made while the run waits, another
// run into the same folder, a file system that takes two spellings for one name, and a kill at
// any moment must never cost an input or a file that appeared meanwhile.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/tests/scratch_folder.h"
#include "app/cli/tests/tool_process.h"
#include "cipher/dynamic_cipher.h"

namespace kestrune::cli::testing {
namespace {

namespace fs = std::filesystem;

Bytes blockOf(const Bytes& data, std::uint8_t mask) {
    return DynamicEncrypt(data, "", [mask] { return BlockSeed{7, mask}; });
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Opens the FIFO for writing once the tool waits on it for reading, which is after its run was
// planned; -1 when the tool never gets there.
int writerOnceReadIsAwaited(const std::string& fifo) {
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            return fd;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

// The descriptor number the tool's first open file gets: the lowest that it does not inherit
// from this process (a test runner may leave descriptors open for its children).
int firstFreeDescriptorInTheTool() {
    for (int fd = 3;; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0 || (flags & FD_CLOEXEC) != 0) {
            return fd;
        }
    }
}

// The input's own descriptor in the tool (the first file it opens after its key) named as the
// target: at planning that name finds nothing, when the output is opened it is the input.
TEST(CliNameTaking, DescriptorTargetThatIsTheInputIsRefused) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;  // before the target and the input
        std::string target;                  // the descriptor's number follows
        const char* input;
    };
    const Case cases[] = {
        {"encrypt -o /dev/fd/N", {"encrypt"}, "/dev/fd/", "plain"},
        {"decrypt with a wrong key -o /dev/fd/N", {"decrypt", "-k", "wrong"}, "/dev/fd/", "block"},
        {"decrypt with a wrong key -o /proc/self/fd/N",
         {"decrypt", "-k", "wrong"},
         "/proc/self/fd/",
         "block"},
        {"recover -o /proc/self/fd/N", {"recover"}, "/proc/self/fd/", "block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const Bytes text = bytesOf(
            "The quick brown fox jumps over the lazy dog, and this is plain English text.\n");
        writeBytes(folder.file("plain"), text);
        writeBytes(folder.file("weak"), bytesOf("weak\n"));
        writeBytes(folder.file("wrong"), bytesOf("wrong key\n"));
        ASSERT_EQ(runTool({"encrypt", "-k", folder.file("weak"), "-o", folder.file("block"),
                           folder.file("plain")})
                      .exitCode,
                  0);
        const Bytes before = readBytes(folder.file(c.input));
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments) {
            arguments.push_back(argument == "wrong" ? folder.file("wrong") : argument);
        }
        arguments.insert(arguments.end(),
                         {"-o", c.target + std::to_string(firstFreeDescriptorInTheTool()),
                          folder.file(c.input)});
        const ToolResult result = runTool(arguments);
        EXPECT_EQ(result.exitCode, 1) << result.errorText;
        EXPECT_TRUE(contains(result.errorText, "it is the input file itself")) << result.errorText;
        EXPECT_EQ(readBytes(folder.file(c.input)), before);
        EXPECT_EQ(folder.entries(), (std::set<std::string>{"plain", "block", "weak", "wrong"}));
    }
}

// The first input is a FIFO, so the run waits after it was planned; meanwhile a file or a link
// takes the name of a later result.
TEST(CliNameTaking, NameTakenWhileTheRunWaitsIsKept) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        // Made in the workspace while the run waits.
        std::function<void(const ScratchFolder&)> meanwhile;
        const char* says;
    };
    const Case cases[] = {
        {"-n, a file made meanwhile",
         {"-n"},
         [](const ScratchFolder& f) { writeBytes(f.file("out/a.kes"), bytesOf("other")); },
         "not replacing"},
        {"a new target, a file made meanwhile",
         {},
         [](const ScratchFolder& f) { writeBytes(f.file("out/a.kes"), bytesOf("other")); },
         "appeared while the command ran"},
        {"a link to another input made meanwhile",
         {},
         [](const ScratchFolder& f) { fs::create_symlink("../b", f.file("out/a.kes")); },
         "it is the input file itself"},
        {"a link to its own input made meanwhile",
         {},
         [](const ScratchFolder& f) { fs::create_symlink("../a", f.file("out/a.kes")); },
         "it is the input file itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        fs::create_directory(folder.file("out"));
        ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
        writeBytes(folder.file("a"), bytesOf("input a"));
        writeBytes(folder.file("b"), bytesOf("input b"));
        std::vector<std::string> arguments{"encrypt"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {"-O", folder.file("out"), folder.file("fifo"),
                                           folder.file("a"), folder.file("b")});
        ToolProcess tool(arguments, Streams());
        Fd fifo(writerOnceReadIsAwaited(folder.file("fifo")));
        ASSERT_GE(fifo.fd, 0);
        c.meanwhile(folder);
        const std::set<std::string> madeMeanwhile = folder.entries(folder.file("out"));
        ASSERT_EQ(::write(fifo.fd, "fifo data", 9), 9);
        fifo.close();
        const ToolResult result = tool.wait();
        EXPECT_EQ(result.exitCode, 1) << result.errorText;
        EXPECT_EQ(lineCount(result.errorText), 1u) << result.errorText;
        EXPECT_TRUE(contains(result.errorText, c.says)) << result.errorText;
        EXPECT_TRUE(contains(result.errorText, "out/a.kes")) << result.errorText;
        // The inputs and whatever was made meanwhile as they were; the other results written.
        EXPECT_EQ(readBytes(folder.file("a")), bytesOf("input a"));
        EXPECT_EQ(readBytes(folder.file("b")), bytesOf("input b"));
        if (!fs::is_symlink(folder.file("out/a.kes"))) {
            EXPECT_EQ(readBytes(folder.file("out/a.kes")), bytesOf("other"));
        }
        std::set<std::string> expected = madeMeanwhile;
        expected.insert({"fifo.kes", "b.kes"});
        EXPECT_EQ(folder.entries(folder.file("out")), expected);
        EXPECT_EQ(DynamicDecrypt(readBytes(folder.file("out/b.kes")), ""), bytesOf("input b"));
    }
}

// Two -n runs into one folder at once, each with its own key: every result is written by exactly
// one of them, and each run's count of results kept from the other is what it reported.
TEST(CliNameTaking, TwoKeepingRunsIntoOneFolderNeverReplaceEachOther) {
    ScratchFolder folder;
    constexpr int kFiles = 150;
    fs::create_directory(folder.file("in"));
    fs::create_directory(folder.file("out"));
    std::vector<std::string> inputs;
    for (int i = 0; i < kFiles; ++i) {
        inputs.push_back(folder.file("in/f" + std::to_string(i)));
        writeBytes(inputs.back(), patternBytes(2000, static_cast<std::uint32_t>(i + 1)));
    }
    const char* const keys[] = {"key of run one", "key of run two"};
    std::vector<std::unique_ptr<ToolProcess>> runs;
    for (const char* key : keys) {
        const std::string keyFile = folder.file(key);
        writeBytes(keyFile, bytesOf(key));
        std::vector<std::string> arguments{"encrypt", "-n", "-k",
                                           keyFile,   "-O", folder.file("out")};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        runs.push_back(std::make_unique<ToolProcess>(arguments, Streams()));
    }
    std::size_t writtenBy[2] = {0, 0};
    std::size_t keptBy[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
        const ToolResult result = runs[static_cast<std::size_t>(run)]->wait();
        keptBy[run] = lineCount(result.errorText);
        EXPECT_EQ(keptBy[run], countOf(result.errorText, "not replacing") +
                                   countOf(result.errorText, "appeared while the command ran"))
            << result.errorText;
    }
    for (int i = 0; i < kFiles; ++i) {
        const Bytes block = readBytes(folder.file("out/f" + std::to_string(i) + ".kes"));
        const Bytes data = patternBytes(2000, static_cast<std::uint32_t>(i + 1));
        const bool one = DynamicDecrypt(block, keys[0]) == data;
        const bool two = DynamicDecrypt(block, keys[1]) == data;
        EXPECT_NE(one, two) << i;
        ++writtenBy[one ? 0 : 1];
    }
    EXPECT_EQ(writtenBy[0], kFiles - keptBy[0]);
    EXPECT_EQ(writtenBy[1], kFiles - keptBy[1]);
    EXPECT_EQ(folder.entries(folder.file("out")).size(), static_cast<std::size_t>(kFiles));
}

// Runs that replace files, killed at random moments for a few seconds: each target holds either
// its old bytes or its whole result. A kill exactly between a result's link and its rename (two
// system calls back to back) leaves that complete result under a hidden name, which no handler
// can remove; the next run into the folder removes it, once its owner is seen to be gone.
TEST(CliNameTaking, KillAtAnyMomentLeavesNoHiddenResult) {
    ScratchFolder folder;
    constexpr int kFiles = 60;
    fs::create_directory(folder.file("in"));
    fs::create_directory(folder.file("out"));
    std::vector<std::string> arguments{"decrypt", "-O", folder.file("out")};
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i);
        writeBytes(folder.file("in/" + name),
                   blockOf(patternBytes(4000, static_cast<std::uint32_t>(i + 1)),
                           static_cast<std::uint8_t>(i)));
        writeBytes(folder.file("out/" + name), bytesOf("old"));
        arguments.push_back(folder.file("in/" + name));
    }
    const auto isResult = [&](const Bytes& bytes) {
        for (int i = 0; i < kFiles; ++i) {
            if (bytes == patternBytes(4000, static_cast<std::uint32_t>(i + 1))) {
                return true;
            }
        }
        return false;
    };
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayMicroseconds(0, 40000);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        ++runs;
        ToolProcess tool(arguments, Streams());
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ::kill(tool.pid(), SIGKILL);
        (void)tool.wait();
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i);
            const Bytes now = readBytes(folder.file("out/" + name));
            EXPECT_TRUE(now == bytesOf("old") ||
                        now == patternBytes(4000, static_cast<std::uint32_t>(i + 1)))
                << name << " after run " << runs;
        }
        std::size_t visible = 0;
        for (const std::string& name : folder.entries(folder.file("out"))) {
            if (name[0] != '.') {
                ++visible;
                continue;
            }
            // Only ever a whole result that was about to take its name, never a part of one.
            EXPECT_TRUE(isResult(readBytes(folder.file("out/" + name))))
                << name << " after run " << runs;
        }
        ASSERT_EQ(visible, static_cast<std::size_t>(kFiles)) << "after run " << runs;
        for (int i = 0; i < kFiles; ++i) {
            writeBytes(folder.file("out/f" + std::to_string(i)), bytesOf("old"));
        }
    }
    EXPECT_GT(runs, 5);
    // A run that is not killed, once a killed run's temporaries are old enough to be seen as
    // nobody's, leaves nothing hidden.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    std::vector<std::string> whole = arguments;
    whole.insert(whole.begin() + 1, "--force");  // some of the test's blocks fail the check
    const auto last = runTool(whole);
    EXPECT_EQ(last.exitCode, 0) << last.errorText;
    for (const std::string& name : folder.entries(folder.file("out"))) {
        EXPECT_NE(name[0], '.') << name << " after a whole run";
    }
}

// An exFAT image through exfat-fuse, which takes "b.kes" and "B.KES" for one name and gives
// each spelling its own inode number.
class ExfatMount {
public:
    explicit ExfatMount(const ScratchFolder& folder) : m_mountPoint(folder.file("m")) {
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) {
            m_reason = "needs root and /dev/fuse";
            return;
        }
        const std::string image = folder.file("exfat.img");
        fs::create_directory(m_mountPoint);
        if (std::system(
                ("truncate -s 8M '" + image + "' && mkfs.exfat '" + image + "' >/dev/null 2>&1")
                    .c_str()) != 0) {
            m_reason = "mkfs.exfat failed (package exfatprogs)";
            return;
        }
        FILE* loop = ::popen(("losetup -f --show '" + image + "' 2>/dev/null").c_str(), "r");
        char device[64] = {};
        if (loop == nullptr || std::fgets(device, sizeof device, loop) == nullptr) {
            m_reason = "no loop device";
            if (loop != nullptr) ::pclose(loop);
            return;
        }
        ::pclose(loop);
        m_device = device;
        while (!m_device.empty() && m_device.back() == '\n') m_device.pop_back();
        if (std::system(
                ("mount.exfat-fuse '" + m_device + "' '" + m_mountPoint + "' >/dev/null 2>&1")
                    .c_str()) != 0) {
            m_reason = "mount.exfat-fuse failed (package exfat-fuse)";
            return;
        }
        m_mounted = true;
    }
    ~ExfatMount() {
        if (m_mounted) {
            // Left mounted, the scratch folder's own clean-up unmounts it.
            [[maybe_unused]] const int unmounted =
                std::system(("umount '" + m_mountPoint + "'").c_str());
        }
        if (!m_device.empty()) {
            [[maybe_unused]] const int detached =
                std::system(("losetup -d '" + m_device + "' 2>/dev/null").c_str());
        }
    }
    ExfatMount(const ExfatMount&) = delete;
    ExfatMount& operator=(const ExfatMount&) = delete;

    [[nodiscard]] bool mounted() const { return m_mounted; }
    [[nodiscard]] const std::string& reason() const { return m_reason; }

private:
    std::string m_mountPoint;
    std::string m_device;
    std::string m_reason;
    bool m_mounted = false;
};

TEST(CliNameTaking, NamesThatDifferOnlyInCaseOnExfatAreOneTarget) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;  // "m/…" and "src/…" in the scratch folder
        const char* says;
    };
    const Case cases[] = {
        {"a result whose name is an input's in other case",
         {"encrypt", "-O", "m", "src/b", "m/B.KES"},
         "which is the input"},
        {"two results whose names differ only in case",
         {"encrypt", "-O", "m", "src/A", "src/a"},
         "would both be written to"},
        {"-o under another spelling of the input",
         {"decrypt", "-o", "m/b.kes", "m/B.KES"},
         "is the input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const ExfatMount exfat(folder);
        if (!exfat.mounted()) GTEST_SKIP() << exfat.reason();
        fs::create_directory(folder.file("src"));
        for (const char* name : {"src/A", "src/a", "src/b"}) {
            writeBytes(folder.file(name), bytesOf(name));
        }
        const Bytes only = blockOf(bytesOf("the only copy"), 9);
        writeBytes(folder.file("m/B.KES"), only);
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments) {
            arguments.push_back(argument.starts_with("m") || argument.starts_with("src/")
                                    ? folder.file(argument)
                                    : argument);
        }
        const ToolResult result = runTool(arguments);
        EXPECT_EQ(result.exitCode, 1) << result.errorText;
        EXPECT_TRUE(contains(result.errorText, c.says)) << result.errorText;
        EXPECT_EQ(readBytes(folder.file("m/B.KES")), only);
        EXPECT_EQ(folder.entries(folder.file("m")), std::set<std::string>{"B.KES"});
    }
}

}  // namespace
}  // namespace kestrune::cli::testing
