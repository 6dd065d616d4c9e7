#pragma once

// One file of a run through the pipeline (command/file_transfer.h), and its outcome as a value
// that each front end words in its own language.

#include <cstdint>
#include <optional>
#include <system_error>
#include <variant>

#include "cipher/stream_cipher.h"
#include "command/file_inspection.h"
#include "command/file_transfer.h"
#include "command/run_plan.h"
#include "platform/file_error.h"

namespace kestrune {

struct FileOutcome {
    enum class Status { Written, Cancelled, Failed };
    Status status = Status::Failed;
    std::optional<FileError> error;  // Failed
    // Failed: the bytes that had already gone to an output written to directly (standard
    // output, a pipe, a device), which a reader there has. A replaced target never has any.
    std::uint64_t bytesAlreadyOut = 0;
    // Written: the input was armor without a check line (made before armor carried one), which
    // front ends mention once, as nothing could vouch for its lines.
    bool armorUnchecked = false;
    // Written, for a decryption: the data looks like neither text nor a known file type, so the
    // key was likely wrong (command/data_judgement.h). Each front end says so beside the result.
    bool keyLooksWrong = false;
};

// How to decrypt an input of this kind, or why not: empty, too short, or not a block unless
// forced. force reads an input that fails the block check as a block all the same (the tool's
// --force, the window's Yes to its question); without it, text is searched for an armored
// block as it streams. data is the form the decrypted data is written in.
[[nodiscard]] std::variant<DecryptionForms, std::error_code> ChooseDecryption(
    const InputInspection& inspection, DataForm data, bool force);

// What one file's job does with its input, decided by the command layer for every front end:
// go ahead (in forms, when decrypting), ask the user first (the header fails the block check:
// the window's question, the tool's --force), or refuse it (refusal says why: empty, too short).
struct InputDecision {
    DecryptionChoice::Verdict verdict = DecryptionChoice::Verdict::Refuse;
    DecryptionForms forms;
    std::error_code refusal;
    InputInspection inspection;
};

// Decides about input for direction; force is the answer Yes given in advance. Text whose first
// part holds no armor is read as armor as it streams; with lookThroughText (a front end that must
// decide before it writes anything, such as the window before its save dialog), a regular file is
// read through first, and one that holds no armored block anywhere is refused as decryption would
// refuse it at its end (ArmorError::NoBlock). Throws FileError when the input cannot be read.
[[nodiscard]] InputDecision DecideInput(FileInput& input, Direction direction, DataForm data,
                                        bool force, bool lookThroughText = false);

// The output for file's target: standard output for an empty target, else FileOutput::open with
// the plan's promises (OutputPromises()). Throws FileError.
[[nodiscard]] FileOutput OpenTarget(const RunPlan& plan, const PlannedFile& file,
                                    const FileInput& input);

// Runs input through the cipher into output and commits it (unless step is Later: Written then
// means complete and not yet committed); never throws a FileError.
[[nodiscard]] FileOutcome RunEncryption(FileInput& input, FileOutput& output,
                                        StreamEncryptor& encryptor, EncryptionForms forms,
                                        TransferObserver* observer,
                                        CommitStep step = CommitStep::Now);
[[nodiscard]] FileOutcome RunDecryption(FileInput& input, FileOutput& output,
                                        StreamDecryptor& decryptor, DecryptionForms forms,
                                        TransferObserver* observer,
                                        CommitStep step = CommitStep::Now);

}  // namespace kestrune
