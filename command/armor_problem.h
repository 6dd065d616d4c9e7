#pragma once

// Damaged armor as the reason of a FileError (platform/file_error.h): the error codes of
// ArmorError (cipher/armor.h) in a category of their own.

#include <system_error>

#include "cipher/armor.h"

namespace kestrune {

[[nodiscard]] const std::error_category& ArmorProblemCategory();

[[nodiscard]] inline std::error_code make_error_code(ArmorError error) {
    return {static_cast<int>(error), ArmorProblemCategory()};
}

}  // namespace kestrune
