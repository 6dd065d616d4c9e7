#pragma once

// The tool's words for the command layer's outcomes: one line, naming the file and the reason.

#include <string>

#include "app/cli/failure.h"
#include "cipher/armor.h"
#include "command/file_job.h"
#include "command/run_plan.h"
#include "platform/file_error.h"

namespace kestrune::cli {

// "cannot read 'in.bin': No such file or directory", "cannot write 'out.bin': No space left on
// device", "cannot read standard input: ...". Names are quoted so that no control character
// reaches the terminal. forceOffered: the command takes --force, and a message may suggest it
// (recover refuses it).
[[nodiscard]] Failure describeFileError(const FileError& error, bool forceOffered = true);

// Why armor cannot be read, in the user's language; character is the one named for
// BadCharacter.
[[nodiscard]] std::string armorReasonText(ArmorError error, char32_t character);

// The note for a block decrypted from armor without a check line, naming the input.
[[nodiscard]] std::string uncheckedArmorNote(const std::filesystem::path& input);

// A failed file, and how much of its data already went where it was written to directly.
[[nodiscard]] Failure describeOutcome(const FileOutcome& outcome, bool forceOffered = true);

// Why a run was refused before anything was written. namedOutput: the target was given with -o;
// inPlaceOffered: the command takes --in-place, and the message may suggest it.
[[nodiscard]] Failure describePlanRefusal(const RunPlan& plan, bool namedOutput,
                                          bool inPlaceOffered = true);

// A file as messages name it; standard input or output for an empty path.
[[nodiscard]] std::string shownName(const std::filesystem::path& path, FileRole role);

}  // namespace kestrune::cli
