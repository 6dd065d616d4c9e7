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
    const auto forms = [&](BlockForm block, bool checkHeader) {
        return DecryptionForms{.block = block, .data = data, .checkHeader = checkHeader};
    };
    switch (inspection.kind) {
        case InputKind::Empty:
            return make_error_code(FileProblem::InputEmpty);
        case InputKind::TooShort:
            return make_error_code(FileProblem::InputTooShort);
        case InputKind::Data:
        case InputKind::Block:
            return forms(BlockForm::Binary, true);
        case InputKind::Armored:
            return forms(BlockForm::Armored, !force);
        case InputKind::Text:
            return force ? forms(BlockForm::Binary, false) : forms(BlockForm::Armored, true);
        case InputKind::NotABlock:
            if (force) {
                return forms(BlockForm::Binary, false);
            }
            return make_error_code(FileProblem::NotABlock);
    }
    return make_error_code(FileProblem::NotABlock);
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
