#pragma once

// Whether two names or descriptors are the same file: the same device and inode. The one test of
// it, for the input checks, the run plan and the output's refusal to overwrite its own input.

#include <sys/stat.h>

#include <compare>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

namespace kestrune {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    // An order, so that identities can key a map.
    friend auto operator<=>(const FileIdentity& a, const FileIdentity& b) {
        return std::pair(a.device, a.inode) <=> std::pair(b.device, b.inode);
    }
};

// The files a run reads, which none of its results may replace.
using FileIdentities = std::set<FileIdentity>;

[[nodiscard]] inline FileIdentity IdentityOf(const struct stat& status) {
    return {status.st_dev, status.st_ino};
}

// The file path names, symbolic links followed; nothing when it cannot be looked at.
[[nodiscard]] inline std::optional<FileIdentity> IdentityOfPath(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return IdentityOf(status);
}

// The file an open descriptor refers to; nothing when fstat fails.
[[nodiscard]] inline std::optional<FileIdentity> IdentityOfDescriptor(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return std::nullopt;
    }
    return IdentityOf(status);
}

}  // namespace kestrune
