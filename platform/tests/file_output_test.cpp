/*
 * Exercises FileOutput, which writes into a temporary file and gives it the target's name only at
 * commit. Until then the target keeps its old bytes, and it stays as it was when the output is
 * discarded, destroyed, overwritten by move, fails, or the process gets a signal. Every
 * FileOutputTest test runs twice: once with unnamed temporaries and once with the named
 * temporaries that file systems without O_TMPFILE get. SetUp sets that choice and TearDown resets
 * it. The tests check the mode, owner, ACL and extended attributes carried to the replacement, and
 * refusals raised as FileError before anything is written. They also cover targets written through
 * directly (FIFOs, names of standard output) and the checks against a run's inputs, which are
 * repeated at commit. Work that needs another user, a mount or a signal runs in a child through
 * RunInChild, and the test compares the returned Outcome code.
 */
#include "platform/file_output.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "platform/file_output_seam.h"
#include "platform/tests/file_output_test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using namespace file_output_test;

// Each case runs with both kinds of temporary: the unnamed file, and the named one that file
// systems without O_TMPFILE get.
class FileOutputTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The choice is set before anything is opened and put back to false in TearDown, so
        // whatever runs after this suite gets unnamed temporaries again.
        UseNamedTemporariesForTesting(GetParam());
        // mkdtemp rewrites the trailing XXXXXX in place, so it is given the string's writable
        // buffer; afterwards pattern holds the name of the folder it created.
        std::string pattern = fs::temp_directory_path() / "file-output-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_target = m_folder / "target";
    }
    void TearDown() override {
        // Only the tests that mount a tmpfs set m_mounted; MNT_DETACH takes the mount away even if
        // it is still busy, so remove_all below deletes the plain folder and not the mount's
        // contents.
        if (!m_mounted.empty()) {
            umount2(m_mounted.c_str(), MNT_DETACH);
        }
        UseNamedTemporariesForTesting(false);
        // Owner read, write and search are added back so remove_all can list and delete the
        // entries whatever mode a test left on the folder.
        fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(m_folder);
    }
    // True in the Named run; tests branch on it where the two kinds of temporary must differ, such
    // as what the folder shows during a write.
    [[nodiscard]] bool named() const { return GetParam(); }

    // The folder listing, the way a user would see it after the command.
    [[nodiscard]] std::set<std::string> listing() const { return Listing(m_folder); }

    // A fresh folder per test, made by mkdtemp (mode 0700) and removed whole in TearDown.
    fs::path m_folder;
    // The usual output name inside m_folder; it exists only once a test creates it or commits to
    // it.
    fs::path m_target;
    // Empty unless a test mounted a tmpfs; TearDown then detaches it before removing the folder.
    fs::path m_mounted;
};

// Each TEST_P runs with false (unnamed temporaries) and with true (named ones); the name generator
// labels the two runs Unnamed and Named.
INSTANTIATE_TEST_SUITE_P(Temporaries, FileOutputTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Named" : "Unnamed";
                         });

TEST_P(FileOutputTest, TargetKeepsItsBytesUntilCommit) {
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "existing target" : "new name");
        fs::remove(m_target);
        if (existed) {
            WriteFileBytes(m_target, "old content, longer than the new");
        }
        const auto before = listing();
        // The inode of the old file, compared at the end only when a target existed.
        const ino_t oldInode = existed ? InodeOf(m_target) : 0;

        FileOutput output = FileOutput::open(m_target);
        // A regular file or a new name is replaced, unlike the FIFO and standard-output targets
        // further down, whose bytes go straight in.
        EXPECT_TRUE(output.replacesTarget());
        EXPECT_FALSE(output.isTerminal());
        EXPECT_EQ(output.path(), m_target);
        output.write(BytesOf("new "));
        output.write(BytesOf("content"));
        // Two writes have already gone to the temporary, yet the target still reads its longer old
        // content, so nothing was truncated or written in place before commit.
        if (existed) {
            EXPECT_EQ(ReadFileBytes(m_target), "old content, longer than the new");
        } else {
            EXPECT_FALSE(fs::exists(m_target));
        }
        // A named temporary adds exactly one entry to the folder while the write is open, and that
        // entry must look like a temporary's name; an unnamed one adds nothing.
        if (named()) {
            // The temporary's name is short and says nothing of the target's.
            const auto during = listing();
            ASSERT_EQ(during.size(), before.size() + 1);
            for (const auto& name : during) {
                if (before.count(name) == 0) {
                    EXPECT_TRUE(IsTemporaryName(name)) << name;
                }
            }
        } else {
            EXPECT_EQ(listing(), before) << "an unnamed file has no name until commit";
        }
        output.commit();
        // The committed content is the two writes joined, and the folder holds the target alone,
        // so a named temporary's entry has gone with the commit.
        EXPECT_EQ(ReadFileBytes(m_target), "new content");
        EXPECT_EQ(listing(), std::set<std::string>{"target"});
        if (existed) {
            // A different inode shows that a new file took the name, instead of the old file being
            // rewritten.
            EXPECT_NE(InodeOf(m_target), oldInode) << "replaced, not overwritten";
        }
    }
}

TEST_P(FileOutputTest, AbandonedOutputLeavesTargetAndFolderAsTheyWere) {
    // Three ways to end without commit: an explicit discard, leaving scope, and move assignment,
    // which must drop the pending temporary of the output it overwrites.
    enum class Ending { Discard, Destructor, MoveAssignment };
    for (const Ending ending : {Ending::Discard, Ending::Destructor, Ending::MoveAssignment}) {
        for (const bool existed : {true, false}) {
            SCOPED_TRACE(testing::Message() << "ending " << static_cast<int>(ending)
                                            << (existed ? ", existing target" : ", new name"));
            fs::remove(m_target);
            if (existed) {
                WriteFileBytes(m_target, "old");
            }
            const auto before = listing();
            {
                FileOutput output = FileOutput::open(m_target);
                // 100000 bytes, so the abandoned temporary holds real data and not just an empty
                // file.
                output.write(BytesOf(std::string(100000, 'x')));
                if (ending == Ending::Discard) {
                    output.discard();
                    EXPECT_EQ(listing(), before);
                    // A second discard after the first must neither throw nor touch the folder.
                    output.discard();  // twice is harmless
                } else if (ending == Ending::MoveAssignment) {
                    // Assigning a standard-output FileOutput abandons the file output; the listing
                    // right after shows its temporary went at that moment, not at scope end.
                    output = FileOutput::standardOutput();
                    EXPECT_EQ(listing(), before);
                }
            }
            // Checked again after the scope, so each destructor, including that of the object now
            // holding standard output, leaves nothing behind.
            EXPECT_EQ(listing(), before);
            if (existed) {
                EXPECT_EQ(ReadFileBytes(m_target), "old");
            }
        }
    }
}

TEST_P(FileOutputTest, NewFileGetsTheUmasksPermissions) {
    // With mask 022 a new file gets 0666 & ~022 = 0644; with 077 it gets 0600, with 002 it gets
    // 0664 and with 0 it gets 0666, never an execute bit.
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}, mode_t{0}}) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        fs::remove(m_target);
        const mode_t previous = umask(mask);
        FileOutput output = FileOutput::open(m_target);
        output.write(BytesOf("new"));
        output.commit();
        // The process umask is shared with every later test, so it is put back as soon as the
        // commit is done.
        umask(previous);
        EXPECT_EQ(ModeOf(m_target), 0666 & ~mask);
    }
}

TEST_P(FileOutputTest, ReplacementKeepsTheMode) {
    // Besides ordinary modes, the list includes the setuid (04755), setgid (02750) and sticky
    // (01644) bits; each must survive replacement exactly.
    const mode_t modes[] = {0600, 0644, 0640, 0755, 0664, 0604, 04755, 02750, 01644};
    for (const mode_t mode : modes) {
        SCOPED_TRACE(testing::Message() << "mode " << std::oct << mode);
        WriteFileBytes(m_target, "old");
        ASSERT_EQ(chmod(m_target.c_str(), mode), 0);
        FileOutput output = FileOutput::open(m_target);
        output.write(BytesOf("new"));
        output.commit();
        EXPECT_EQ(ModeOf(m_target), mode);
        EXPECT_EQ(ReadFileBytes(m_target), "new");
    }
}

TEST_P(FileOutputTest, ReplacementKeepsOwnerAndGroupWherePermitted) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root may give a file to another user";
    }
    WriteFileBytes(m_target, "old");
    // As root the old file can be given to another user and group; the replacement must end with
    // that same owner, group and mode 0640.
    ASSERT_EQ(chown(m_target.c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(chmod(m_target.c_str(), 0640), 0);
    FileOutput output = FileOutput::open(m_target);
    output.write(BytesOf("new"));
    output.commit();
    struct stat status {};
    ASSERT_EQ(stat(m_target.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kNobody);
    EXPECT_EQ(status.st_gid, kNogroup);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// The ACL comes across entry for entry; above all, no entry grants more than before (a mode set
// after the ACL would make the group entry what the mask says).
TEST_P(FileOutputTest, ReplacementKeepsAclEntriesWithoutWideningThem) {
    // The entries are in setfacl syntax; the last set gives an explicit mask, so the comparison of
    // whole getfacl listings also catches a changed mask or group entry.
    const char* const aclEntries[] = {
        "u:nobody:r--,g::r--",
        "u:nobody:rw-,g::r--",
        "u:nobody:rwx,g:nogroup:r--,g::---,o::---",
        "g:nogroup:rw-,g::r--,m::r--",
    };
    for (const char* entries : aclEntries) {
        SCOPED_TRACE(entries);
        fs::remove(m_target);
        WriteFileBytes(m_target, "old");
        ASSERT_EQ(chmod(m_target.c_str(), 0640), 0);
        const CommandResult set =
            RunCommand("setfacl -m '" + std::string(entries) + "' " + m_target.string());
        // A nonzero status means ACLs cannot be set here, so the whole test is skipped rather than
        // failed.
        if (set.status != 0) {
            GTEST_SKIP() << "setfacl failed here: " << set.output;
        }
        const std::string before =
            RunCommand("getfacl --omit-header --absolute-names " + m_target.string()).output;
        // Confirms the listing really holds ACL text, so that empty output on both sides cannot
        // pass the comparison below.
        ASSERT_NE(before.find("group::"), std::string::npos) << before;

        FileOutput output = FileOutput::open(m_target);
        output.write(BytesOf("new"));
        output.commit();
        // The replacement's full listing must equal the old one line for line: no entry, mask or
        // base permission may change.
        EXPECT_EQ(RunCommand("getfacl --omit-header --absolute-names " + m_target.string()).output,
                  before);
        EXPECT_EQ(ReadFileBytes(m_target), "new");
    }
}

TEST_P(FileOutputTest, ReplacementKeepsUserExtendedAttributes) {
    WriteFileBytes(m_target, "old");
    // A probe attribute finds out whether this file system takes user.* attributes at all; it is
    // removed again so the dump holds only the two attributes set next.
    if (setxattr(m_target.c_str(), "user.probe", "1", 1, 0) != 0) {
        GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    }
    ASSERT_EQ(removexattr(m_target.c_str(), "user.probe"), 0);
    ASSERT_EQ(RunCommand("setfattr -n user.comment -v 'first words' " + m_target.string()).status,
              0);
    // This value is given in hex; getfattr -e hex prints every value in hex, so the comparison is
    // exact byte for byte and not only for text.
    ASSERT_EQ(RunCommand("setfattr -n user.checksum -v 0x00ff10 " + m_target.string()).status, 0);
    const std::string dump = "getfattr --absolute-names -d -e hex " + m_target.string();
    const std::string before = RunCommand(dump).output;
    // Checks the attribute is in the dump before comparing, so an empty dump cannot pass.
    ASSERT_NE(before.find("user.checksum=0x00ff10"), std::string::npos) << before;

    FileOutput output = FileOutput::open(m_target);
    output.write(BytesOf("new"));
    output.commit();
    EXPECT_EQ(RunCommand(dump).output, before);
}

TEST_P(FileOutputTest, RefusesBeforeWritingAnything) {
    struct Case {
        const char* name;
        // Builds the case's contents inside a folder that has just been recreated empty.
        std::function<void(const fs::path& folder)> prepare;
        const char* path;  // in the folder
        std::error_code expected;
    };
    // A target with a second hard link is refused, since replacing it would split the two names. A
    // trailing slash is refused as a directory although nothing exists. A link to itself gives too
    // many link levels.
    const Case cases[] = {
        {"target with another hard link",
         [](const fs::path& folder) {
             WriteFileBytes(folder / "target", "old");
             fs::create_hard_link(folder / "target", folder / "other name");
         },
         "target", make_error_code(FileProblem::TargetHasOtherLinks)},
        {"folder", [](const fs::path& folder) { fs::create_directory(folder / "target"); },
         "target", std::make_error_code(std::errc::is_a_directory)},
        {"name ending in a slash", [](const fs::path&) {}, "target/",
         std::make_error_code(std::errc::is_a_directory)},
        {"missing folder", [](const fs::path&) {}, "gone/target",
         std::make_error_code(std::errc::no_such_file_or_directory)},
        {"file as folder", [](const fs::path& folder) { WriteFileBytes(folder / "file", "old"); },
         "file/target", std::make_error_code(std::errc::not_a_directory)},
        {"link loop",
         [](const fs::path& folder) { fs::create_symlink("target", folder / "target"); }, "target",
         std::make_error_code(std::errc::too_many_symbolic_link_levels)},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case rebuilds the folder from scratch so files from earlier cases cannot affect it.
        fs::remove_all(m_folder);
        fs::create_directory(m_folder);
        testCase.prepare(m_folder);
        const fs::path path = m_folder / testCase.path;
        const auto before = listing();
        try {
            // Construction must throw; if it returns, the case fails here.
            FileOutput output = FileOutput::open(path);
            ADD_FAILURE() << "opened";
        } catch (const FileError& error) {
            // The error carries the reason, the Output role and the path exactly as given,
            // trailing slash included.
            EXPECT_EQ(error.reason(), testCase.expected) << error.what();
            EXPECT_EQ(error.role(), FileRole::Output);
            EXPECT_EQ(error.path(), path);
        }
        // Refusal happens before any temporary exists, so the listing is unchanged in both runs.
        EXPECT_EQ(listing(), before);
        // Any of these names that is a regular file was written with "old" by a prepare step and
        // must still hold it; with an error_code argument, is_regular_file returns false for
        // absent names instead of throwing.
        for (const char* name : {"target", "other name", "file"}) {
            std::error_code noFile;
            if (fs::is_regular_file(m_folder / name, noFile)) {
                EXPECT_EQ(ReadFileBytes(m_folder / name), "old");
            }
        }
    }
}

// Cases that need an unprivileged user, since root may write anything: the child process that
// opens the output runs as nobody.
TEST_P(FileOutputTest, UnprivilegedUserIsRefusedWhatTheShellRefuses) {
    // Root is needed to set owners, and for the child started by RunInChild(true, ...) to switch
    // to the unprivileged user.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to become nobody";
    }
    struct Case {
        const char* name;
        mode_t folderMode;
        bool existing;
        uid_t owner;
        gid_t group;
        mode_t mode;
        int expected;  // an Outcome code
        // The owner the committed file must have; read only for cases expecting kDone.
        uid_t ownerAfter;
    };
    // The table's rules: a file the user may not write is refused as write-protected even in a
    // writable folder, and a read-only folder is blamed on the folder. Taking over a root-owned
    // file succeeds at 0666 but fails as OwnerNotKept at 0662 (write without read) and 0676 (group
    // beyond others).
    const Case cases[] = {
        {"own write-protected file", 0777, true, kNobody, kNogroup, 0444,
         OutcomeOf(FileProblem::TargetWriteProtected), 0},
        {"another user's file it may not write", 0777, true, 0, 0, 0644,
         OutcomeOf(FileProblem::TargetWriteProtected), 0},
        // The folder, not the file, refuses: the error says so and names it.
        {"writable file in a read-only folder", 0555, true, 0, 0, 0666,
         OutcomeOf(FileProblem::FolderNotWritable), 0},
        {"new name in a read-only folder", 0555, false, 0, 0, 0,
         OutcomeOf(FileProblem::FolderNotWritable), 0},
        {"own file", 0777, true, kNobody, kNogroup, 0640, kDone, kNobody},
        {"new name", 0777, false, 0, 0, 0, kDone, kNobody},
        // The process may not keep root as owner or group; it takes the file over.
        {"another user's file anyone may read and write", 0777, true, 0, 0, 0666, kDone, kNobody},
        {"another user's file it may write but not read", 0777, true, 0, 0, 0662,
         OutcomeOf(FileProblem::OwnerNotKept), 0},
        {"group bits beyond the others'", 0777, true, 0, 0, 0676,
         OutcomeOf(FileProblem::OwnerNotKept), 0},
    };
    // mkdtemp made m_folder 0700; 0755 lets the unprivileged child reach the shared folder inside
    // it.
    ASSERT_EQ(chmod(m_folder.c_str(), 0755), 0);
    const fs::path folder = m_folder / "shared";
    const fs::path target = folder / "target";
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fs::remove_all(folder);
        fs::create_directory(folder);
        if (testCase.existing) {
            WriteFileBytes(target, "old");
            ASSERT_EQ(chown(target.c_str(), testCase.owner, testCase.group), 0);
            ASSERT_EQ(chmod(target.c_str(), testCase.mode), 0);
        }
        // Set after the file's owner and mode: root is not bound by the folder mode, but the child
        // is.
        ASSERT_EQ(chmod(folder.c_str(), testCase.folderMode), 0);
        const auto before = Listing(folder);

        const int outcome = RunInChild(true, [&] {
            return Outcome([&] {
                FileOutput output = FileOutput::open(target);
                output.write(BytesOf("new"));
                output.commit();
            });
        });
        EXPECT_EQ(outcome, testCase.expected);
        if (testCase.expected == kDone) {
            EXPECT_EQ(ReadFileBytes(target), "new");
            struct stat status {};
            ASSERT_EQ(stat(target.c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, testCase.ownerAfter);
            if (testCase.existing) {
                EXPECT_EQ(status.st_mode & 07777, testCase.mode);
            }
        } else {
            // After a refusal no temporary or new file may remain, and an existing target keeps
            // its bytes.
            EXPECT_EQ(Listing(folder), before);
            if (testCase.existing) {
                EXPECT_EQ(ReadFileBytes(target), "old");
            }
        }
        // Back to 0755 so the next case starts from a folder root can rebuild and the child can
        // enter.
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    }
}

// Root may write a 0444 file, so the output replaces it and keeps 0444, where an unprivileged user
// is refused.
TEST_P(FileOutputTest, RootReplacesAWriteProtectedFile) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "runs as root";
    }
    WriteFileBytes(m_target, "old");
    ASSERT_EQ(chmod(m_target.c_str(), 0444), 0);
    FileOutput output = FileOutput::open(m_target);
    output.write(BytesOf("new"));
    output.commit();
    EXPECT_EQ(ReadFileBytes(m_target), "new");
    EXPECT_EQ(ModeOf(m_target), 0444u);
}

TEST_P(FileOutputTest, FullDiskFailsAndLeavesNothing) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const fs::path small = m_folder / "small";
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    // Recorded at once so TearDown detaches the mount even if an assertion below ends the test
    // early.
    m_mounted = small;
    const fs::path target = small / "target";
    WriteFileBytes(target, "old");
    const auto before = Listing(small);
    struct statvfs space {};
    ASSERT_EQ(statvfs(small.c_str(), &space), 0);
    // Free blocks before the output opens; the same count at the end shows the partly written
    // temporary's blocks were given back.
    const auto freeBefore = space.f_bfree;

    std::error_code reason;
    try {
        FileOutput output = FileOutput::open(target);
        // A 1 MiB tmpfs against 64 pieces of 64 KiB, 4 MiB in all, so a write or the commit must
        // fail with ENOSPC.
        const std::string piece(64 * 1024, 'x');
        for (int i = 0; i < 64; ++i) output.write(BytesOf(piece));
        output.commit();
    } catch (const FileError& error) {
        reason = error.reason();
        EXPECT_EQ(error.path(), target);
    }
    EXPECT_EQ(reason, std::make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(ReadFileBytes(target), "old");
    EXPECT_EQ(Listing(small), before);
    ASSERT_EQ(statvfs(small.c_str(), &space), 0);
    EXPECT_EQ(space.f_bfree, freeBefore) << "the space of the abandoned file is free again";
}

TEST_P(FileOutputTest, ReadOnlyFileSystemIsRefusedBeforeWritingAnything) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    const fs::path mounted = m_folder / "mounted";
    fs::create_directory(mounted);
    if (mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    m_mounted = mounted;
    WriteFileBytes(mounted / "target", "old");
    // Remounted read-only after the target was written, so there is both an existing file to
    // replace and a name that would be new.
    ASSERT_EQ(mount("tmpfs", mounted.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0);
    // Both an existing name and a new one must fail at open with EROFS, before any temporary
    // exists.
    for (const char* name : {"target", "new name"}) {
        SCOPED_TRACE(name);
        try {
            FileOutput output = FileOutput::open(mounted / name);
            ADD_FAILURE() << "opened";
        } catch (const FileError& error) {
            EXPECT_EQ(error.reason(), std::make_error_code(std::errc::read_only_file_system));
        }
        EXPECT_EQ(Listing(mounted), std::set<std::string>{"target"});
        EXPECT_EQ(ReadFileBytes(mounted / "target"), "old");
    }
}

TEST_P(FileOutputTest, AnyNameTheFileSystemTakesIsATarget) {
    // The first two names are 255 bytes each (85 × 3 for the second). The others carry a newline
    // and escape bytes, or start with a dash or a dot; each must work as an ordinary target.
    const std::string names[] = {
        std::string(255, 'n'),
        std::string(85, '\xe5') + std::string(85, '\x90') + std::string(85, '\x8d'),
        "line\nbreak \x1b[31mred",
        "-starts-with-a-dash",
        ".hidden",
    };
    for (const std::string& name : names) {
        for (const bool existed : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << name.size() << " bytes" << (existed ? ", existing" : ", new"));
            const fs::path target = m_folder / name;
            fs::remove(target);
            if (existed) {
                WriteFileBytes(target, "old");
            }
            FileOutput output = FileOutput::open(target);
            output.write(BytesOf("new"));
            output.commit();
            EXPECT_EQ(ReadFileBytes(target), "new");
            // Only the name itself is listed, so no temporary derived from it was left.
            EXPECT_EQ(listing(), std::set<std::string>{name});
            // Removed so the next name starts from an empty folder.
            fs::remove(target);
        }
    }
}

// The link is never replaced; the file it leads to is, through a relative path, a subfolder or a
// second link, and for a dangling link the file is created where the link points.
TEST_P(FileOutputTest, SymbolicLinkStaysAndItsFileIsReplaced) {
    struct Case {
        const char* name;
        const char* link;  // as the link says it
        bool destinationExists;
    };
    const Case cases[] = {
        {"relative link", "real", true},
        {"link into a subfolder", "sub/real", true},
        {"link to a link", "chain", true},
        {"dangling link", "real", false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "sub");
        const fs::path link = m_folder / "link";
        fs::create_symlink(testCase.link, link);
        // chain is a second link to real, present in every case and used by the link-to-a-link
        // case.
        fs::create_symlink("real", m_folder / "chain");
        // Only the subfolder case resolves somewhere other than real; the chain case reaches real
        // through chain.
        const fs::path destination =
            m_folder / (std::string(testCase.link) == "sub/real" ? "sub/real" : "real");
        if (testCase.destinationExists) {
            WriteFileBytes(destination, "old");
        }

        FileOutput output = FileOutput::open(link);
        output.write(BytesOf("new"));
        output.commit();
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), testCase.link);
        EXPECT_EQ(ReadFileBytes(destination), "new");
    }
}

TEST_P(FileOutputTest, FifoIsWrittenToDirectly) {
    const fs::path fifo = m_folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader must already be open or the FIFO's open for writing would block or fail; O_NONBLOCK
    // keeps this open from waiting for a writer.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const auto before = listing();
    {
        FileOutput output = FileOutput::open(fifo);
        // The FIFO is written into, not replaced, so replacesTarget is false.
        EXPECT_FALSE(output.replacesTarget());
        output.write(BytesOf("through the pipe"));
        output.commit();
    }
    char buffer[64] = {};
    // The pipe's buffer holds what was written; a negative read result is clamped to 0 so the
    // string gets a valid length.
    const ssize_t length = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(length, 0))),
              "through the pipe");
    EXPECT_EQ(listing(), before);
    // The FIFO itself remains, with no regular file put in its place.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// `kestrune-cli encrypt -o /dev/stdout f >> log` appends to log: a name of the process's
// standard output is written through it, not replaced. Runs in a child whose standard output is
// the log, opened for appending.
TEST_P(FileOutputTest, StandardOutputUnderAnyNameIsWrittenToDirectly) {
    const fs::path log = m_folder / "log";
    // The log's own path counts too, since it is the file standard output has open; "-" goes
    // through standardOutput() instead of open.
    const std::string names[] = {"/dev/stdout", "/proc/self/fd/1", log.string(), "-"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        WriteFileBytes(log, "first line\n");
        // An unchanged inode plus appended content afterwards prove the log was written through
        // the descriptor, not replaced.
        const ino_t inode = InodeOf(log);
        const int outcome = RunInChild(false, [&] {
            const int appending = ::open(log.c_str(), O_WRONLY | O_APPEND);
            // 90 reports that the child could not make the log its standard output.
            if (appending < 0 || dup2(appending, STDOUT_FILENO) != STDOUT_FILENO) return 90;
            return Outcome([&] {
                // "-" is the caller's way to ask for standard output.
                FileOutput output =
                    name == "-" ? FileOutput::standardOutput() : FileOutput::open(name);
                // Thrown if the output would replace the log, so the case cannot end as kDone.
                if (output.replacesTarget()) throw std::runtime_error("replaces");
                output.write(BytesOf("appended\n"));
                output.commit();
            });
        });
        EXPECT_EQ(outcome, kDone);
        EXPECT_EQ(ReadFileBytes(log), "first line\nappended\n");
        EXPECT_EQ(InodeOf(log), inode);
        EXPECT_EQ(listing(), std::set<std::string>{"log"});
    }
}

// A cleanup signal in the middle of a write ends the process by that signal and leaves the
// target and its folder as they were. SIGKILL cannot be caught: only an unnamed file, which has
// no name to leave behind, survives it cleanly.
TEST_P(FileOutputTest, SignalMidWriteLeavesTargetAndFolderAsTheyWere) {
    std::vector<int> signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    // SIGKILL is only tried with unnamed temporaries: no handler runs for it, and a named
    // temporary would stay in the folder.
    if (!named()) {
        signals.push_back(SIGKILL);
    }
    for (const int signalNumber : signals) {
        for (const bool existed : {true, false}) {
            SCOPED_TRACE(testing::Message() << strsignal(signalNumber)
                                            << (existed ? ", existing target" : ", new name"));
            fs::remove(m_target);
            if (existed) {
                WriteFileBytes(m_target, "old");
            }
            const auto before = listing();
            // The signal is sent to a child writing to the target; the result says how the child
            // ended.
            const ChildResult result = SignalChildMidWrite(m_target, signalNumber);
            EXPECT_TRUE(result.signalled) << "exit status " << result.status;
            // The child must die by that same signal, so cleanup happens and the signal still ends
            // the process rather than a normal exit.
            EXPECT_EQ(result.status, signalNumber);
            EXPECT_EQ(listing(), before);
            if (existed) {
                EXPECT_EQ(ReadFileBytes(m_target), "old");
            }
        }
    }
}

// A signal ignored before installSignalHandlers must stay ignored: raising SIGHUP mid-write does
// nothing and the commit completes.
TEST_P(FileOutputTest, IgnoredSignalStaysIgnored) {
    WriteFileBytes(m_target, "old");
    const int outcome = RunInChild(false, [&] {
        signal(SIGHUP, SIG_IGN);
        FileOutput::installSignalHandlers();
        return Outcome([&] {
            FileOutput output = FileOutput::open(m_target);
            output.write(BytesOf("new"));
            raise(SIGHUP);
            output.commit();
        });
    });
    EXPECT_EQ(outcome, kDone);
    EXPECT_EQ(ReadFileBytes(m_target), "new");
}

// A file size limit fails the write with EFBIG instead of killing the process with SIGXFSZ.
TEST_P(FileOutputTest, FileSizeLimitIsAWriteError) {
    WriteFileBytes(m_target, "old");
    const auto before = listing();
    const int outcome = RunInChild(false, [&] {
        FileOutput::installSignalHandlers();
        // A 64 KiB limit against 16 pieces of 16 KiB, 256 KiB in all, so a write crosses the
        // limit; with the handlers installed this is an EFBIG error, not death by SIGXFSZ.
        const rlimit limit{64 * 1024, 64 * 1024};
        // 91 marks a failed setrlimit, apart from the outcome under test.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 91;
        return Outcome([&] {
            FileOutput output = FileOutput::open(m_target);
            const std::string piece(16 * 1024, 'x');
            for (int i = 0; i < 16; ++i) output.write(BytesOf(piece));
            output.commit();
        });
    });
    // OutcomeOf takes an errno value here, as it takes FileProblem values elsewhere; the target
    // keeps "old" and no temporary remains.
    EXPECT_EQ(outcome, OutcomeOf(EFBIG));
    EXPECT_EQ(ReadFileBytes(m_target), "old");
    EXPECT_EQ(listing(), before);
}

// what() gives only the reason's words; the path and role stay separate fields.
TEST(FileErrorTest, SaysWhichFileAndWhy) {
    const FileError protectedTarget(FileRole::Output, "out",
                                    make_error_code(FileProblem::TargetWriteProtected));
    EXPECT_STREQ(protectedTarget.what(), "it is write-protected");
    EXPECT_TRUE(protectedTarget.is(FileProblem::TargetWriteProtected));
    EXPECT_FALSE(protectedTarget.is(FileProblem::OwnerNotKept));
    EXPECT_EQ(protectedTarget.path(), "out");
    // FileProblem codes belong to their own error category, named "kestrune file".
    EXPECT_STREQ(protectedTarget.reason().category().name(), "kestrune file");

    const FileError full(FileRole::Output, "out",
                         std::make_error_code(std::errc::no_space_on_device));
    // A system error code's message is the standard strerror text.
    EXPECT_EQ(std::string(full.what()), std::strerror(ENOSPC));
    EXPECT_FALSE(full.is(FileProblem::InputEmpty));

    // Every problem has words of its own, on one line.
    std::set<std::string> messages;
    // Walks every FileProblem from InputChanged up to kLastFileProblem, checking each has a
    // one-line message of its own.
    const int last = static_cast<int>(kLastFileProblem);
    for (int value = static_cast<int>(FileProblem::InputChanged); value <= last; ++value) {
        const std::string message = make_error_code(static_cast<FileProblem>(value)).message();
        EXPECT_EQ(message.find('\n'), std::string::npos);
        EXPECT_EQ(message.find("unknown"), std::string::npos) << value;
        messages.insert(message);
    }
    // The set must hold last entries, one for each value counted from InputChanged, so two
    // problems sharing words would make it smaller.
    EXPECT_EQ(messages.size(), static_cast<std::size_t>(last));
    // A problem added past kLastFileProblem without moving it shows here.
    EXPECT_NE(make_error_code(static_cast<FileProblem>(last + 1)).message().find("unknown"),
              std::string::npos);
}

// More results waiting for their names than a run of files keeps (command/file_run.h), each with
// a named temporary as on a file system without O_TMPFILE: SIGTERM removes every one of them.
TEST_P(FileOutputTest, SignalRemovesEveryWaitingTemporary) {
    // 200 outputs are opened and written but never committed, so all of them are pending when
    // SIGTERM arrives.
    constexpr int kWaiting = 200;
    const int outcome = RunInChild(false, [&] {
        FileOutput::installSignalHandlers();
        std::vector<FileOutput> outputs;
        for (int i = 0; i < kWaiting; ++i) {
            outputs.push_back(FileOutput::open(m_folder / ("result" + std::to_string(i))));
            outputs.back().write(BytesOf("complete result"));
        }
        // With named temporaries the folder must show one entry per output; 90 flags that the test
        // would prove nothing.
        if (named() && Listing(m_folder).size() != kWaiting) {
            return 90;  // the temporaries must have names for this to test anything
        }
        raise(SIGTERM);
        // Reached only if SIGTERM did not end the process.
        return 91;
    });
    // The child's result is expected to be 1000 plus the signal number, so this checks that
    // SIGTERM ended it rather than a return.
    EXPECT_EQ(outcome, 1000 + SIGTERM);
    EXPECT_EQ(listing(), std::set<std::string>{});
}

// The promises of a run, kept when the result takes its name: what appeared meanwhile under the
// name, or what the name leads to now, is checked then and not only when the output was opened.
TEST_P(FileOutputTest, PromisesAreCheckedAgainWhenTheResultTakesItsName) {
    const fs::path input = m_folder / "input";
    const fs::path other = m_folder / "other input";
    WriteFileBytes(input, "input");
    WriteFileBytes(other, "other");
    // The run's inputs, by file identity; both files are forbidden as targets unless named by
    // mayReplace.
    auto inputs = std::make_shared<FileIdentities>();
    inputs->insert(*IdentityOfPath(input));
    inputs->insert(*IdentityOfPath(other));
    // newFileOnly requires the name to be free at commit as well as at open; replacing allows an
    // existing target but checks it against the inputs.
    const FileOutput::OpenOptions newOnly{.newFileOnly = true, .runInputs = inputs};
    const FileOutput::OpenOptions replacing{.runInputs = inputs};
    struct Case {
        const char* what;
        std::function<void()> before;  // before the output is opened
        FileOutput::OpenOptions options;
        std::function<void()> meanwhile;  // between open and commit
        int outcome;
        // Null means the target must still be a symlink; otherwise it is the content the target
        // must read.
        const char* targetHolds;  // nullptr: the target is a link to "other input"
    };
    // The last case is not an error: once the replaced file is gone before commit, the name counts
    // as new and takes the result.
    const Case cases[] = {
        {"a new name taken before it is opened", [&] { WriteFileBytes(m_target, "made"); }, newOnly,
         [] {}, OutcomeOf(FileProblem::TargetExists), "made"},
        {"a new name taken before the commit", [] {}, newOnly,
         [&] { WriteFileBytes(m_target, "made"); }, OutcomeOf(FileProblem::TargetExists), "made"},
        {"a link to an input made before it is opened",
         [&] { fs::create_symlink("other input", m_target); }, replacing, [] {},
         OutcomeOf(FileProblem::OutputIsInput), nullptr},
        {"a link to an input put in the replaced file's place before the commit",
         [&] { WriteFileBytes(m_target, "old"); }, replacing,
         [&] {
             // The file opened for replacing is swapped for a link to an input; commit reports
             // ReplacedMeanwhile, and the link stays.
             fs::remove(m_target);
             fs::create_symlink("other input", m_target);
         },
         OutcomeOf(FileProblem::ReplacedMeanwhile), nullptr},
        {"another file put in the replaced file's place before the commit",
         [&] { WriteFileBytes(m_target, "old"); }, replacing,
         [&] {
             WriteFileBytes(m_folder / "elsewhere", "elsewhere");
             fs::rename(m_folder / "elsewhere", m_target);
         },
         OutcomeOf(FileProblem::ReplacedMeanwhile), "elsewhere"},
        {"the replaced file removed before the commit: a new name then",
         [&] { WriteFileBytes(m_target, "old"); }, replacing, [&] { fs::remove(m_target); }, kDone,
         "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(m_target);
        c.before();
        // Outcome returns kDone when the lambda completes, or the code of the problem it threw.
        const int outcome = Outcome([&] {
            FileOutput output = FileOutput::open(m_target, nullptr, c.options);
            output.write(BytesOf("new"));
            c.meanwhile();
            output.commit();
        });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(ReadFileBytes(input), "input");
        EXPECT_EQ(ReadFileBytes(other), "other");
        if (c.targetHolds != nullptr) {
            // Commit never turns the target into a link, and the inputs keep their bytes in every
            // case.
            EXPECT_FALSE(fs::is_symlink(m_target));
            EXPECT_EQ(ReadFileBytes(m_target), c.targetHolds);
        } else {
            EXPECT_TRUE(fs::is_symlink(m_target));
        }
        // No temporary remains after any case: the folder holds exactly the two inputs and the
        // target.
        std::set<std::string> expected{"input", "other input", "target"};
        EXPECT_EQ(listing(), expected);
    }
}

// A target named by a descriptor is the file the descriptor has open: an input is refused, its
// own too unless the run replaces inputs.
TEST_P(FileOutputTest, DescriptorNamingAnInputIsRefused) {
    const fs::path input = m_folder / "input";
    WriteFileBytes(input, "input");
    // The descriptor stays open for the whole test so that /dev/fd/N and /proc/self/fd/N lead to
    // the input.
    const int fd = ::open(input.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto inputs = std::make_shared<FileIdentities>();
    inputs->insert(*IdentityOfPath(input));
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        SCOPED_TRACE(prefix);
        // The name leads to the file the descriptor has open; its identity matches an input, so
        // the output is refused.
        const fs::path target = prefix + std::to_string(fd);
        EXPECT_EQ(Outcome([&] {
                      FileOutput output = FileOutput::open(target, nullptr, {.runInputs = inputs});
                      output.write(BytesOf("garbage"));
                      output.commit();
                  }),
                  OutcomeOf(FileProblem::OutputIsInput));
        EXPECT_EQ(ReadFileBytes(input), "input");
    }
    // Replacing its own input on purpose (--in-place) goes through the descriptor's name.
    EXPECT_EQ(Outcome([&] {
                  // mayReplace names the input's identity, which lifts the refusal for that one
                  // file; the result then replaces it through the descriptor's name.
                  FileOutput output =
                      FileOutput::open("/proc/self/fd/" + std::to_string(fd), nullptr,
                                       {.runInputs = inputs, .mayReplace = *IdentityOfPath(input)});
                  output.write(BytesOf("replaced"));
                  output.commit();
              }),
              kDone);
    EXPECT_EQ(ReadFileBytes(input), "replaced");
    ::close(fd);
    // The result took the input's own name, and no temporary or extra file remains.
    EXPECT_EQ(listing(), std::set<std::string>{"input"});
}

}  // namespace
}  // namespace kestrune
