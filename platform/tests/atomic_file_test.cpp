/*
 * Exercises AtomicFile in a fresh folder per test: open() makes a temporary beside the target,
 * write() appends to it, and commit() puts it in the target's place. discard(), destruction, a
 * failed write, a failed open and a termination signal must each leave the target as it was. After
 * each case the folder's listing is compared, so any leftover temporary shows up. Tests that
 * change process-wide state, such as a file size limit or signal handlers, run in a forked child
 * that reports through its exit status or the signal that ended it.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX inside the string itself; a null result means no
        // folder exists, and the test stops before using m_folder.
        std::string pattern = fs::temp_directory_path() / "atomic-file-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_target = m_folder / "target";
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Lists every name in the folder, so a temporary left beside the target appears as an extra
    // entry.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    fs::path m_folder;
    fs::path m_target;
};

TEST_F(AtomicFileTest, CommitReplacesOrCreatesAndLeavesNothingElse) {
    // Both passes share one folder: the first pass commits a new target, and the second rewrites
    // it with old content before replacing it.
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "existing target" : "new target");
        // The old text is longer than the new one, so any leftover tail of old bytes would show in
        // the comparison after commit.
        if (existed) writeText(m_target, "old content, longer than the new");
        AtomicFile file(m_target);
        ASSERT_TRUE(file.open());
        EXPECT_EQ(file.temporaryPath().parent_path(), m_folder);
        ASSERT_TRUE(file.write(bytesOf("new ")));
        ASSERT_TRUE(file.write(bytesOf("content")));
        EXPECT_EQ(entries().size(), existed ? 2u : 1u) << "the temporary file is beside it";
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(readText(m_target), "new content");
        EXPECT_EQ(entries(), std::set<std::string>{"target"});
    }
}

TEST_F(AtomicFileTest, AbandonedWriteKeepsTheOldContent) {
    // Each pass rewrites target first, so the explicit discard and the destructor start from the
    // same state.
    for (const bool explicitDiscard : {true, false}) {
        SCOPED_TRACE(explicitDiscard ? "discard()" : "destructor");
        writeText(m_target, "old");
        {
            AtomicFile file(m_target);
            ASSERT_TRUE(file.open());
            ASSERT_TRUE(file.write(bytesOf("half of the new")));
            if (explicitDiscard) {
                file.discard();
                EXPECT_EQ(entries(), std::set<std::string>{"target"});
            }
        }
        // Checked after the inner scope has ended, so in the second pass this covers the
        // destructor dropping the temporary.
        EXPECT_EQ(readText(m_target), "old");
        EXPECT_EQ(entries(), std::set<std::string>{"target"});
    }
}

// A write that fails half way (here: the file size limit, which stops root too) is reported,
// and a commit after it publishes nothing. Runs in a child, whose limit does not matter.
TEST_F(AtomicFileTest, FailedWriteIsNeverCommitted) {
    writeText(m_target, "old");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, going past the limit makes write fail with EFBIG instead of ending
        // the child.
        signal(SIGXFSZ, SIG_IGN);
        // Only 16 bytes may be written, so the 64-byte write below must fail.
        const rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        AtomicFile file(m_target);
        // Each exit code names the step that went wrong; 0 alone means every expectation held.
        if (!file.open()) _exit(10);
        if (file.write(bytesOf(std::string(64, 'x')))) _exit(11);
        if (file.error() != std::make_error_code(std::errc::file_too_large)) _exit(12);
        _exit(file.commit() ? 13 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readText(m_target), "old");
    EXPECT_EQ(entries(), std::set<std::string>{"target"});
}

TEST_F(AtomicFileTest, ReplacedFileKeepsItsPermissions) {
    // A temporary that kept a mode of its own could not match all of these, including a read-only
    // one, so the result must take the old file's mode.
    for (const mode_t mode : {0600u, 0640u, 0604u, 0755u, 0444u}) {
        SCOPED_TRACE(::testing::Message() << std::oct << mode);
        // Removed first so that writeText makes a fresh file; the previous pass may have left it
        // 0444, which a non-root writer could not open.
        fs::remove(m_target);
        writeText(m_target, "old");
        ASSERT_EQ(chmod(m_target.c_str(), mode), 0);
        AtomicFile file(m_target);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write(bytesOf("new")));
        ASSERT_TRUE(file.commit());
        struct stat status {};
        ASSERT_EQ(stat(m_target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
    }
}

TEST_F(AtomicFileTest, NewFileFollowsTheUmask) {
    const mode_t previous = umask(022);
    AtomicFile file(m_target);
    ASSERT_TRUE(file.open());
    // Committing with nothing written still makes the target, empty.
    ASSERT_TRUE(file.commit());
    umask(previous);
    struct stat status {};
    ASSERT_EQ(stat(m_target.c_str(), &status), 0);
    // 0644 is 0666 with the umask's 022 bits cleared.
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

// The target may be the file a command is still reading: the reader keeps the old bytes.
TEST_F(AtomicFileTest, OpenReaderKeepsReadingTheOldContent) {
    writeText(m_target, "old content");
    // Four bytes are read before the commit and the rest after it; joined, they must still be the
    // old content.
    const int reader = ::open(m_target.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    char first[4] = {};
    ASSERT_EQ(::read(reader, first, 4), 4);
    AtomicFile file(m_target);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write(bytesOf("replacement")));
    ASSERT_TRUE(file.commit());
    char rest[16] = {};
    const ssize_t got = ::read(reader, rest, sizeof rest);
    ::close(reader);
    EXPECT_EQ(std::string(first, 4) + std::string(rest, static_cast<std::size_t>(got)),
              "old content");
    EXPECT_EQ(readText(m_target), "replacement");
}

TEST_F(AtomicFileTest, SymbolicLinkIsWrittenThrough) {
    writeText(m_folder / "real", "old");
    // The link target is relative, so it resolves to real in the same folder.
    fs::create_symlink("real", m_target);
    AtomicFile file(m_target);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write(bytesOf("new")));
    ASSERT_TRUE(file.commit());
    // The link itself survives while the file it points to gets the new content, and no temporary
    // is left beside either.
    EXPECT_TRUE(fs::is_symlink(m_target));
    EXPECT_EQ(readText(m_folder / "real"), "new");
    EXPECT_EQ(entries(), (std::set<std::string>{"real", "target"}));
}

TEST_F(AtomicFileTest, OpenFailsWithoutLeavingAnything) {
    fs::create_directory(m_folder / "folder");
    struct Case {
        fs::path target;
        std::errc error;
    };
    const Case cases[] = {
        {m_folder / "absent" / "target", std::errc::no_such_file_or_directory},
        {m_folder / "folder", std::errc::is_a_directory},
        // Renaming over a device would replace it instead of writing to it.
        {"/dev/null", std::errc::invalid_argument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        AtomicFile file(c.target);
        EXPECT_FALSE(file.open());
        EXPECT_EQ(file.error(), std::make_error_code(c.error));
        // A commit after a failed open must fail too and publish nothing.
        EXPECT_FALSE(file.commit());
    }
    // Only the folder made above remains, and it is still empty, so no case left anything behind.
    EXPECT_EQ(entries(), std::set<std::string>{"folder"});
    EXPECT_TRUE(fs::is_empty(m_folder / "folder"));
    // /dev/null is still a character device after the refused open.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A termination signal in the middle of a write removes the temporary file, and the process
// still ends by that signal. Runs in a child, which the signal ends.
class AtomicFileSignalTest : public AtomicFileTest, public ::testing::WithParamInterface<int> {};

// The handlers are installed before the temporary exists; the raised signal must remove it and
// still end the child, which the parent checks with WIFSIGNALED and WTERMSIG.
TEST_P(AtomicFileSignalTest, RemovesTheTemporaryFile) {
    writeText(m_target, "old");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFile::removeTemporariesOnTerminationSignals();
        AtomicFile file(m_target);
        // Exit 10 means setup failed, so a missing temporary afterwards cannot be credited to the
        // handler.
        if (!file.open() || !file.write(bytesOf("partial")) || !fs::exists(file.temporaryPath())) {
            _exit(10);
        }
        raise(GetParam());
        _exit(11);  // the signal did not end the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_EQ(readText(m_target), "old");
    EXPECT_EQ(entries(), std::set<std::string>{"target"});
}

// Test names come from sigabbrev_np, the signal's abbreviation without its SIG prefix.
INSTANTIATE_TEST_SUITE_P(Signals, AtomicFileSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& paramInfo) {
                             return std::string(sigabbrev_np(paramInfo.param));
                         });

// A signal the process ignores (SIGHUP under nohup) stays ignored.
TEST_F(AtomicFileTest, IgnoredSignalStaysIgnored) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIG_IGN is set before the handlers are installed, so SIGHUP must stay ignored; raise
        // then does nothing, and the write still commits.
        signal(SIGHUP, SIG_IGN);
        AtomicFile::removeTemporariesOnTerminationSignals();
        AtomicFile file(m_target);
        if (!file.open() || !file.write(bytesOf("kept"))) _exit(10);
        raise(SIGHUP);
        _exit(file.commit() ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readText(m_target), "kept");
}

}  // namespace
}  // namespace kestrune
