#pragma once

// The input checks (command/input_inspection.h) applied to an input file or stream.

#include <filesystem>

#include "command/input_inspection.h"
#include "platform/file_input.h"

namespace kestrune {

// Looks at input's first bytes (without consuming them) for direction. Throws FileError when
// they cannot be read.
[[nodiscard]] InputInspection InspectInput(FileInput& input, Direction direction);

// Whether the file at path holds an armored block anywhere, read from a fresh open piece by
// piece in constant memory: for an input of kind Text, whose first part has none, when the
// caller must know before it goes on (the window asks its question before the save dialog).
// Throws FileError.
[[nodiscard]] bool FileHoldsArmorBeginLine(const std::filesystem::path& path);

}  // namespace kestrune
