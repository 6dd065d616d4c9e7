#pragma once

// Damaged armor as the reason of a FileError (platform/file_error.h): the error codes of
// ArmorError (cipher/armor.h) in a category of their own.

#include <system_error>

#include "cipher/armor.h"
#include "cipher/block_reader.h"
#include "platform/file_error.h"

namespace kestrune {

[[nodiscard]] const std::error_category& ArmorProblemCategory();

[[nodiscard]] inline std::error_code make_error_code(ArmorError error) {
    return {static_cast<int>(error), ArmorProblemCategory()};
}

// Why reader refused its input, as a FileError reason: a FileProblem (InputEmpty, InputTooShort,
// NotABlock) or the armor's error. reader.problem() is not None.
[[nodiscard]] std::error_code BlockProblemReason(const BlockReader& reader);

// Throws the FileError for reader's problem, about the input at path, with the line of damaged
// armor.
[[noreturn]] void ThrowBlockProblem(const BlockReader& reader, const std::filesystem::path& path);

}  // namespace kestrune
