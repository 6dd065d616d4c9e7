#pragma once

// The window's two file commands. Each asks for an input file, checks it, asks where to save,
// and runs the file pipeline (platform/file_transfer.h): the input streams through the cipher
// into a new file that replaces the target only when it is complete and on disk. Memory use does
// not grow with the file. Every failure ends in one message naming the file and the reason, and leaves the target
// as it was; cancelling a dialog or the progress ends the command silently, writing nothing.

#include <cstddef>
#include <string_view>

#include "cipher/block_seed.h"
#include "ui/file_dialog_service.h"
#include "ui/message_sink.h"
#include "ui/progress_feedback.h"

namespace kestrune {

// What the commands talk to besides the files: the dialogs, the user, the progress display.
struct FileCommandContext {
    FileDialogService& dialogs;
    MessageSink& messages;
    ProgressFeedback& progress;
};

enum class FileCommandResult {
    Written,    // the target now holds the result
    Cancelled,  // the user cancelled a dialog or the progress; nothing was written
    Failed,     // a message was shown; nothing was written
};

// Encrypts a file with keyText (the cipher's key text, already in its code page). seeds is
// called once, after the input passed its checks and before the save dialog opens, so a
// cancelled save still uses up its uptime reading and mask byte.
FileCommandResult EncryptFileCommand(const FileCommandContext& context, std::string_view keyText,
                                     const SeedSource& seeds);

// Decrypts a file with keyText. Inputs shorter than a block with one data byte are refused.
FileCommandResult DecryptFileCommand(const FileCommandContext& context, std::string_view keyText);

}  // namespace kestrune
