#pragma once

// Names on file systems that take two spellings of a name for one: vfat, exFAT and NTFS (in the
// kernel or through FUSE), SMB shares, and ext4 or f2fs folders marked casefold. There "b.kes"
// finds the file listed as "B.KES", and FUSE may even give each spelling an inode number of its
// own, so whether two names are one is asked of the folder itself (its listing, a lookup of the
// other spelling), never read from inode numbers.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_identity.h"

namespace kestrune {

// True when the file system of the folder (any descriptor of it, O_PATH too) may take names that
// differ only in case for one: see above. False where names are compared byte by byte.
[[nodiscard]] bool MayFoldCase(int folderFd);

// True when a and b differ, and only in the case of their letters (UTF-8; other bytes compare as
// they are).
[[nodiscard]] bool DifferOnlyInCase(std::string_view a, std::string_view b);

// The name with its letters in lower case, for finding names that may differ only in case.
[[nodiscard]] std::u32string FoldedName(std::string_view name);

// The spelling under which the folder lists the entry that name finds: name itself where the file
// system compares names byte by byte or lists it so; otherwise the one listed name that differs
// from it only in case. Nothing when name finds nothing.
[[nodiscard]] std::optional<std::string> ListedSpelling(int folderFd, const std::string& name);

// True when the folder's file system takes a and b, which differ only in case, for one name. When
// either exists, the folder's listing says; when neither does, a probe file made there with a
// random name (and removed at once) is looked up under its other spelling. Where nothing can be
// made there, the answer is MayFoldCase(), the safe side for a check that refuses.
[[nodiscard]] bool TakenForOneName(int folderFd, const std::string& a, const std::string& b);

// The file path names (links followed), looked up under the spelling its folder lists, so that
// two spellings of one name on a file system that folds case are one identity. Nothing when it
// cannot be looked at.
[[nodiscard]] std::optional<FileIdentity> IdentityOfListedName(const std::filesystem::path& path);

}  // namespace kestrune
