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
};

// How to decrypt an input of this kind, or why not: empty, too short, or not a block unless
// forced. force reads an input that fails the block check as a block all the same (the tool's
// --force, the window's Yes to its question); without it, text is searched for an armored
// block as it streams. data is the form the decrypted data is written in.
[[nodiscard]] std::variant<DecryptionForms, std::error_code> ChooseDecryption(
    const InputInspection& inspection, DataForm data, bool force);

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
