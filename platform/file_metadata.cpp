#include "platform/file_metadata.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kestrune {
namespace {

std::error_code lastErrno() {
    return {errno != 0 ? errno : EIO, std::generic_category()};
}

// A path for an open descriptor that the path-based calls (faccessat, the libacl and libattr
// file functions) accept for any descriptor, O_PATH ones and unnamed files included.
std::string descriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

bool notPermitted(int error) {
    // EINVAL: the id has no meaning on that file system (an unmapped id, say).
    return error == EPERM || error == EINVAL;
}

extern "C" int shouldCopyAttribute(const char* name, struct error_context* context) {
    if (std::strcmp(name, "security.capability") == 0) {
        return 0;
    }
    // The ACL attributes are left to perm_copy_*, and /etc/xattr.conf's skip list is honoured.
    return attr_copy_check_permissions(name, context);
}

}  // namespace

std::error_code KeepOwnership(int newFd, const struct stat& old, OwnershipKept& kept) {
    struct stat now {};
    if (fstat(newFd, &now) != 0) {
        return lastErrno();
    }
    kept.owner = now.st_uid == old.st_uid;
    kept.group = now.st_gid == old.st_gid;
    if (kept.owner && kept.group) {
        return {};
    }
    if (fchown(newFd, old.st_uid, old.st_gid) == 0) {
        kept = {true, true};
        return {};
    }
    if (!notPermitted(errno)) {
        return lastErrno();
    }
    // A user may give a file any group they belong to, but not another owner.
    if (!kept.group) {
        if (fchown(newFd, static_cast<uid_t>(-1), old.st_gid) == 0) {
            kept.group = true;
        } else if (!notPermitted(errno)) {
            return lastErrno();
        }
    }
    if (!kept.owner) {
        if (fchown(newFd, old.st_uid, static_cast<gid_t>(-1)) == 0) {
            kept.owner = true;
        } else if (!notPermitted(errno)) {
            return lastErrno();
        }
    }
    return {};
}

bool WidensAccess(const struct stat& old, int oldFd, OwnershipKept kept) {
    if (!kept.group) {
        const auto groupBits = (old.st_mode >> 3) & 07;
        const auto otherBits = old.st_mode & 07;
        if ((groupBits & ~otherBits) != 0) {
            return true;
        }
    }
    if (!kept.owner) {
        const std::string path = descriptorPath(oldFd);
        const auto ownerBits = (old.st_mode >> 6) & 07;
        for (const int bit : {R_OK, W_OK, X_OK}) {
            if ((ownerBits & static_cast<unsigned>(bit)) != 0 &&
                faccessat(AT_FDCWD, path.c_str(), bit, AT_EACCESS) != 0) {
                return true;
            }
        }
    }
    return false;
}

std::error_code CopyPermissionsAndAttributes(int oldFd, int newFd) {
    struct stat old {};
    if (fstat(oldFd, &old) != 0 || fchmod(newFd, old.st_mode & 07777) != 0) {
        return lastErrno();
    }
    const std::string oldPath = descriptorPath(oldFd);
    const std::string newPath = descriptorPath(newFd);
    // The descriptor calls need a readable descriptor of the old file; a file the process may
    // write but not read is copied through its /proc name instead.
    const int readable = ::open(oldPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    errno = 0;
    int result = 0;
    if (readable >= 0) {
        result = perm_copy_fd(oldPath.c_str(), readable, newPath.c_str(), newFd, nullptr);
        if (result == 0) {
            result = attr_copy_fd(oldPath.c_str(), readable, newPath.c_str(), newFd,
                                  shouldCopyAttribute, nullptr);
        }
    } else {
        result = perm_copy_file(oldPath.c_str(), newPath.c_str(), nullptr);
        if (result == 0) {
            result = attr_copy_file(oldPath.c_str(), newPath.c_str(), shouldCopyAttribute, nullptr);
        }
    }
    const std::error_code error = result == 0 ? std::error_code{} : lastErrno();
    if (readable >= 0) {
        ::close(readable);
    }
    return error;
}

}  // namespace kestrune
