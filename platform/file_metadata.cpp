#include "platform/file_metadata.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file_error.h"

namespace kestrune {
namespace {

// A path for an open descriptor that the path-based calls (faccessat, the libacl and libattr
// file functions) accept for any descriptor, O_PATH ones and unnamed files included.
std::string descriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// How a file system that keeps no permissions (vfat, a FUSE mount that refuses chmod) answers a
// change of mode or ACL.
bool keepsNoPermissions(int error) {
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
}

// True when newFd, as the file system made it, grants nothing that the old file did not: its mode
// bits are a subset of the old ones, and the old file had no ACL entries beyond its mode, whose
// loss could open the group class up.
bool grantsNoMoreThan(const struct stat& old, const std::string& oldPath, int newFd) {
    struct stat now {};
    if (fstat(newFd, &now) != 0) {
        return false;
    }
    const mode_t extra = now.st_mode & 07777 & ~(old.st_mode & 07777);
    return extra == 0 && acl_extended_file(oldPath.c_str()) != 1;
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
        return LastErrno();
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
        return LastErrno();
    }
    // A user may give a file any group they belong to, but not another owner.
    if (!kept.group) {
        if (fchown(newFd, static_cast<uid_t>(-1), old.st_gid) == 0) {
            kept.group = true;
        } else if (!notPermitted(errno)) {
            return LastErrno();
        }
    }
    if (!kept.owner) {
        if (fchown(newFd, old.st_uid, static_cast<gid_t>(-1)) == 0) {
            kept.owner = true;
        } else if (!notPermitted(errno)) {
            return LastErrno();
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
    if (fstat(oldFd, &old) != 0) {
        return LastErrno();
    }
    const std::string oldPath = descriptorPath(oldFd);
    const std::string newPath = descriptorPath(newFd);
    // Where the file system keeps no permissions, the new file has what the file system gives
    // every file; that is fine as long as it opens nothing up.
    const auto unlessNarrower = [&](int error) -> std::error_code {
        if (keepsNoPermissions(error) && grantsNoMoreThan(old, oldPath, newFd)) {
            return {};
        }
        return keepsNoPermissions(error) ? make_error_code(FileProblem::PermissionsNotKept)
                                         : std::error_code(error, std::generic_category());
    };
    if (fchmod(newFd, old.st_mode & 07777) != 0) {
        if (const std::error_code error = unlessNarrower(errno)) {
            return error;
        }
        // No ACL can be set where no mode can; the attributes may still go.
        errno = 0;
        const int result =
            attr_copy_file(oldPath.c_str(), newPath.c_str(), shouldCopyAttribute, nullptr);
        return result == 0 ? std::error_code{} : LastErrno();
    }
    // The descriptor calls need a readable descriptor of the old file; a file the process may
    // write but not read is copied through its /proc name instead.
    const int readable = ::open(oldPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    std::error_code error;
    errno = 0;
    const int permissions =
        readable >= 0 ? perm_copy_fd(oldPath.c_str(), readable, newPath.c_str(), newFd, nullptr)
                      : perm_copy_file(oldPath.c_str(), newPath.c_str(), nullptr);
    if (permissions != 0) {
        error = unlessNarrower(errno != 0 ? errno : EIO);
    }
    if (!error) {
        errno = 0;
        const int attributes =
            readable >= 0
                ? attr_copy_fd(oldPath.c_str(), readable, newPath.c_str(), newFd,
                               shouldCopyAttribute, nullptr)
                : attr_copy_file(oldPath.c_str(), newPath.c_str(), shouldCopyAttribute, nullptr);
        if (attributes != 0) {
            error = LastErrno();
        }
    }
    if (readable >= 0) {
        ::close(readable);
    }
    return error;
}

}  // namespace kestrune
