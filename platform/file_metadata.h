#pragma once

// Carries a replaced file's owner, group, permissions, ACL entries and extended attributes over to
// the file that replaces it, the way `cp --preserve` does, and tells when the new file would open
// up access because its owner or group could not be kept.

#include <sys/stat.h>

#include <system_error>

namespace kestrune {

// Which of the old file's owner and group the new file has.
struct OwnershipKept {
    bool owner = false;
    bool group = false;
};

// Gives newFd the owner and group of old where the process may set them, and says which it has
// now. Not being permitted is no error; any other failure is returned.
[[nodiscard]] std::error_code KeepOwnership(int newFd, const struct stat& old, OwnershipKept& kept);

// True when a file with old's mode but without old's owner (then owned by this process) or group
// would let someone do what the old file did not let them do:
// - owner not kept: the owner bits grant this process a permission it lacks on the old file;
// - group not kept: the group bits grant something the other bits do not (the new group's
//   members, who are not known here, had at most the others' access before).
// oldFd is any descriptor of the old file; O_PATH will do.
[[nodiscard]] bool WidensAccess(const struct stat& old, int oldFd, OwnershipKept kept);

// Gives newFd the mode of the file at oldFd (set-ID and sticky bits too), then its ACL entries
// and extended attributes. The ACL is set after the mode, so the group entry keeps exactly the old
// permissions even where the mode's group bits (the ACL mask) grant more. A file capability
// (security.capability) is not carried over: it belonged to the old content. oldFd may be an
// O_PATH descriptor. On a file system that keeps no permissions (the mode or ACL change fails with
// EPERM, ENOSYS or EOPNOTSUPP) the new file keeps what it was made with when that grants nothing
// the old file did not, and FileProblem::PermissionsNotKept is returned otherwise.
[[nodiscard]] std::error_code CopyPermissionsAndAttributes(int oldFd, int newFd);

}  // namespace kestrune
