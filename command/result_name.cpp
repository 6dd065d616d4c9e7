#include "command/result_name.h"

#include <algorithm>

namespace kestrune {
namespace {

// Whether name ends with extension (of any case) after at least one character of its own.
bool endsWithExtension(std::string_view name, std::string_view extension) {
    if (name.size() <= extension.size()) {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - extension.size());
    // ASCII letters only: a name's other bytes may be any encoding's.
    return std::equal(tail.begin(), tail.end(), extension.begin(), extension.end(),
                      [](char a, char b) {
                          return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
                      });
}

}  // namespace

std::string ResultName(Direction direction, std::string_view inputName, bool armored) {
    if (direction == Direction::Encrypt) {
        return std::string(inputName) +
               std::string(armored ? kArmoredBlockFileExtension : kBlockFileExtension);
    }
    for (const std::string_view extension : {kArmoredBlockFileExtension, kBlockFileExtension}) {
        if (endsWithExtension(inputName, extension)) {
            return std::string(inputName.substr(0, inputName.size() - extension.size()));
        }
    }
    return std::string(inputName);
}

std::filesystem::path ResultFileName(Direction direction, const std::filesystem::path& input,
                                     bool armored) {
    return ResultName(direction, input.filename().string(), armored);
}

}  // namespace kestrune
