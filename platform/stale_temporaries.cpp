#include "platform/stale_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace kestrune {
namespace {

// A temporary just made is locked microseconds later; one this old and unlocked has no owner.
constexpr std::time_t kOwnerlessAfterSeconds = 2;

bool isTemporaryName(std::string_view name) {
    if (name.size() != kTemporaryPrefix.size() + kTemporaryRandomLength ||
        !name.starts_with(kTemporaryPrefix)) {
        return false;
    }
    const std::string_view random = name.substr(kTemporaryPrefix.size());
    return std::all_of(random.begin(), random.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes the temporary called name when it is this user's regular file, old enough, and nobody
// holds it; the name must still be that very file when it is removed.
void removeIfOwnerless(int folderFd, const char* name, std::time_t now) {
    const int fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat status {};
    struct stat named {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
        now - status.st_mtime >= kOwnerlessAfterSeconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == status.st_dev && named.st_ino == status.st_ino) {
        ::unlinkat(folderFd, name, 0);
    }
    ::close(fd);
}

}  // namespace

void HoldTemporary(int fd) {
    ::flock(fd, LOCK_EX | LOCK_NB);
}

void RemoveStaleTemporaries(int folderFd) {
    struct stat folder {};
    if (::fstat(folderFd, &folder) != 0) {
        return;
    }
    {
        static std::mutex mutex;
        static std::set<std::pair<dev_t, ino_t>> seen;
        const std::lock_guard lock(mutex);
        if (!seen.insert({folder.st_dev, folder.st_ino}).second) {
            return;
        }
    }
    const int listing = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return;  // a folder that may not be listed keeps what it has
    }
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(entries)) {
        if (isTemporaryName(entry->d_name)) {
            removeIfOwnerless(folderFd, entry->d_name, now);
        }
    }
    ::closedir(entries);
}

}  // namespace kestrune
