/*
 * Derives a result's file name from its input's. Encryption always appends kBlockFileExtension.
 * Decryption strips the extension only when the name ends with it in any ASCII letter case, and
 * otherwise returns the name unchanged. ResultFileName applies the same rule to a path's last
 * component.
 */
#include "command/result_name.h"

#include <algorithm>

namespace kestrune {
namespace {

bool endsWithBlockExtension(std::string_view name) {
    // The "<=" keeps a name that is nothing but the extension: ".kes" decrypts to ".kes", never to
    // an empty name.
    if (name.size() <= kBlockFileExtension.size()) {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - kBlockFileExtension.size());
    // ASCII letters only: a name's other bytes may be any encoding's.
    return std::equal(tail.begin(), tail.end(), kBlockFileExtension.begin(),
                      kBlockFileExtension.end(), [](char a, char b) {
                          // Only the name's byte is lowered, and the extension is lower case, so
                          // "notes.KeS" matches and decrypts to "notes".
                          return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
                      });
}

}  // namespace

std::string ResultName(Direction direction, std::string_view inputName) {
    if (direction == Direction::Encrypt) {
        return std::string(inputName) + std::string(kBlockFileExtension);
    }
    if (endsWithBlockExtension(inputName)) {
        return std::string(inputName.substr(0, inputName.size() - kBlockFileExtension.size()));
    }
    return std::string(inputName);
}

std::filesystem::path ResultFileName(Direction direction, const std::filesystem::path& input) {
    return ResultName(direction, input.filename().string());
}

}  // namespace kestrune
