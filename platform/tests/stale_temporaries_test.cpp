#include "platform/stale_temporaries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Only a temporary that nobody holds and that is older than a moment goes: a live run's temporary
// is held, and one just made may not be held yet.
TEST(StaleTemporaries, OnlyTheOwnerlessOnesGo) {
    char pattern[] = "/tmp/kestrune-stale-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const auto make = [&](const std::string& name, bool old) {
        const int fd = ::open((folder / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0) << name;
        EXPECT_EQ(::write(fd, "result", 6), 6);
        if (old) {
            const timespec times[2] = {{1000, 0}, {1000, 0}};
            EXPECT_EQ(::futimens(fd, times), 0);
        }
        return fd;
    };
    ::close(make(".kestrune-Stale1", true));
    const int held = make(".kestrune-Held22", true);
    HoldTemporary(held);
    ::close(make(".kestrune-Fresh3", false));
    ::close(make(".kestrune-not-one-of-ours", true));
    ::close(make("kestrune-Plain4", true));

    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folderFd, 0);
    RemoveStaleTemporaries(folderFd);

    EXPECT_FALSE(fs::exists(folder / ".kestrune-Stale1"));
    EXPECT_TRUE(fs::exists(folder / ".kestrune-Held22"));
    EXPECT_TRUE(fs::exists(folder / ".kestrune-Fresh3"));
    EXPECT_TRUE(fs::exists(folder / ".kestrune-not-one-of-ours"));
    EXPECT_TRUE(fs::exists(folder / "kestrune-Plain4"));

    // Once its owner has gone, the held one goes too, at the next process's look; within one
    // process a folder is looked at once.
    ::close(held);
    RemoveStaleTemporaries(folderFd);
    EXPECT_TRUE(fs::exists(folder / ".kestrune-Held22"));
    ::close(folderFd);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kestrune
