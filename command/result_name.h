#pragma once

// The name of a file's result, the same in the tool, the window and the page.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune {

enum class Direction { Encrypt, Decrypt };

inline constexpr std::string_view kBlockFileExtension = ".kes";

// The name of an input's result in a folder: encryption adds ".kes"; decryption removes a
// trailing ".kes" (of any case) and otherwise keeps the name.
[[nodiscard]] std::string ResultName(Direction direction, std::string_view inputName);

// The same for the last component of a path.
[[nodiscard]] std::filesystem::path ResultFileName(Direction direction,
                                                   const std::filesystem::path& input);

}  // namespace kestrune
