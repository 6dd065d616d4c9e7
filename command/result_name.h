#pragma once

// The name of a file's result, the same in the tool, the window and the page.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune {

enum class Direction { Encrypt, Decrypt };

inline constexpr std::string_view kBlockFileExtension = ".kes";
// An armored block is text, and the desktop knows it by this name (a longer glob than *.txt).
inline constexpr std::string_view kArmoredBlockFileExtension = ".kes.txt";

// The name of an input's result in a folder: encryption adds ".kes", or ".kes.txt" for an
// armored block; decryption removes a trailing ".kes.txt" or ".kes" (of any case) and otherwise
// keeps the name.
[[nodiscard]] std::string ResultName(Direction direction, std::string_view inputName,
                                     bool armored = false);

// The same for the last component of a path.
[[nodiscard]] std::filesystem::path ResultFileName(Direction direction,
                                                   const std::filesystem::path& input,
                                                   bool armored = false);

}  // namespace kestrune
