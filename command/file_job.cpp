#include "command/file_job.h"

namespace kestrune {
namespace {

template <typename Transfer>
FileOutcome outcomeOf(FileOutput& output, Transfer transfer) {
    FileOutcome outcome;
    try {
        outcome.status = transfer() == TransferResult::Written ? FileOutcome::Status::Written
                                                               : FileOutcome::Status::Cancelled;
    } catch (const FileError& error) {
        outcome.status = FileOutcome::Status::Failed;
        outcome.error = error;
        outcome.bytesAlreadyOut = output.replacesTarget() ? 0 : output.bytesWritten();
    }
    return outcome;
}

}  // namespace

std::variant<DecryptionForms, std::error_code> ChooseDecryption(const InputInspection& inspection,
                                                                DataForm data, bool force) {
    const DecryptionChoice choice = ChooseDecryptionForms(inspection, data, force);
    switch (choice.verdict) {
        case DecryptionChoice::Verdict::Go:
            return choice.forms;
        case DecryptionChoice::Verdict::Ask:
            return make_error_code(FileProblem::NotABlock);
        case DecryptionChoice::Verdict::Refuse:
            break;
    }
    return make_error_code(inspection.kind == InputKind::Empty ? FileProblem::InputEmpty
                                                               : FileProblem::InputTooShort);
}

FileOutput OpenTarget(const RunPlan& plan, const PlannedFile& file, const FileInput& input) {
    return file.target.empty() ? FileOutput::standardOutput(&input)
                               : FileOutput::open(file.target, &input, OutputPromises(plan, file));
}

FileOutcome RunEncryption(FileInput& input, FileOutput& output, StreamEncryptor& encryptor,
                          EncryptionForms forms, TransferObserver* observer, CommitStep step) {
    return outcomeOf(
        output, [&] { return EncryptTransfer(input, output, encryptor, observer, forms, step); });
}

FileOutcome RunDecryption(FileInput& input, FileOutput& output, StreamDecryptor& decryptor,
                          DecryptionForms forms, TransferObserver* observer, CommitStep step) {
    return outcomeOf(
        output, [&] { return DecryptTransfer(input, output, decryptor, observer, forms, step); });
}

}  // namespace kestrune
