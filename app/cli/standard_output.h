#pragma once

// What the tool writes to standard output, through one place: a report or help text that must
// get there, a reader downstream that went away, and the final close.

#include <string>

#include "platform/file_error.h"

namespace kestrune::cli {

// A reader that went away downstream (`kestrune-cli decrypt f | head -c 10`) ends the tool as it
// ends cat: by SIGPIPE, without a message; the shell sees status 141. Returns for any other error.
void endQuietlyIfReaderGone(int error);
void endQuietlyIfReaderGone(const FileError& error);

// Writes text to standard output and makes sure it got there: a report into a full disk is a
// failure with a message (Failure), not a silent exit; into a closed pipe it ends quietly.
void printToStandardOutput(const std::string& text);

// As coreutils' close_stdout: standard output is closed and the result checked, so that a write
// error that shows only then (NFS, a quota) is not lost. Returns status, or a failure's.
[[nodiscard]] int closeStandardOutput(int status);

}  // namespace kestrune::cli
