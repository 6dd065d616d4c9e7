#pragma once

// Temporaries that a killed run left behind. A result that replaces a file must have a name of its
// own for the moment between its link and its rename, and SIGKILL cannot be caught: a run killed
// exactly there leaves the finished result under a hidden temporary name. Every temporary is
// therefore locked by its owner for as long as the owner lives, and the next run that writes into
// the folder removes the temporaries whose owner is gone.

#include <string_view>

namespace kestrune {

// Every temporary's name is this prefix and six letters or digits.
inline constexpr std::string_view kTemporaryPrefix = ".kestrune-";
inline constexpr std::size_t kTemporaryRandomLength = 6;

// Marks the temporary open at fd as its owner's for as long as it stays open (an advisory lock,
// which the kernel drops when the owner dies). Call at once after the file is made.
void HoldTemporary(int fd);

// Removes from the folder open at folderFd the temporaries that nobody holds and that are older
// than a moment (one just made may not be held yet), as far as this user may; once per folder and
// process. Anything it cannot remove stays, silently: it is only a tidy-up.
void RemoveStaleTemporaries(int folderFd);

}  // namespace kestrune
