#pragma once

// The window's two file commands. Each asks for input files (or takes files dropped on the
// window), checks them, asks where to save, and runs the file pipeline (command/file_transfer.h):
// each input streams through the cipher into a new file that replaces its target only when it is
// complete and on disk. Memory use does not grow with the files. For one file, every failure ends
// in one message naming the file and the reason and leaves the target as it was, and cancelling a
// dialog or the progress ends the command silently, writing nothing; a run of several files ends
// with one message listing the files it did not write.

#include <QStringList>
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
    Cancelled,  // the user cancelled a dialog or the progress, or answered No; nothing was
                // written (in a run of several files: from the cancel on)
    Failed,     // a message was shown; nothing was written (in a run: for the files it lists)
};

// Encrypts files with keyText (the cipher's key text, already in its code page).
//
// inputs are files chosen beforehand (dropped on the window); when empty, the open dialog asks for
// one or more. With one file: seeds is called once, after the input passed its checks and before
// the save dialog opens (so a cancelled save still uses up its uptime reading and mask byte), and
// the save dialog starts at the input's path. With several: a folder dialog asks where the
// results go, each under its input's name; when that would replace files, one question says how
// many (default No); seeds is called once for each file, just before it is encrypted. One
// progress display covers the run; a cancel keeps the current file's target as it was and skips
// the rest. A run ends silently when every file was written, otherwise with one message that lists
// each file not written and why. The result is Written only when every file was.
FileCommandResult EncryptFileCommand(const FileCommandContext& context, std::string_view keyText,
                                     const SeedSource& seeds, const QStringList& inputs = {});

// Decrypts files with keyText, in the same way. Inputs shorter than a block with one data byte
// are refused. An input whose first 8 bytes are no block header gets a question before the save
// dialog (default No, which ends the command writing nothing); in a run of several files such an
// input is skipped and listed in the closing message.
FileCommandResult DecryptFileCommand(const FileCommandContext& context, std::string_view keyText,
                                     const QStringList& inputs = {});

}  // namespace kestrune
