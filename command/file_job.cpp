/*
 * Turns one file's inspection into a decision, and runs its transfer into a FileOutcome value.
 * DecideInput inspects the input. For encryption it accepts any input that is not empty. For
 * decryption it maps the DecryptionChoice verdict to a refusal code, and it can first read a text
 * file through to look for an armored block. OpenTarget picks standard output or a file.
 * RunEncryption and RunDecryption wrap the transfers in outcomeOf, which turns a FileError into a
 * Failed outcome; decryption then judges the start of what it wrote.
 */
#include "command/file_job.h"

#include "command/armor_problem.h"
#include "command/data_judgement.h"

namespace kestrune {
namespace {

// Only FileError is caught; any other exception leaves this function. On failure, bytesAlreadyOut
// is zero for a replaced target and the count written so far otherwise.
template <typename Transfer>
FileOutcome outcomeOf(FileOutput& output, Transfer transfer) {
    FileOutcome outcome;
    try {
        const TransferResult result = transfer();
        outcome.status = result == TransferResult::Cancelled ? FileOutcome::Status::Cancelled
                                                             : FileOutcome::Status::Written;
        // WrittenUnchecked still counts as Written above, since only Cancelled is told apart
        // there.
        outcome.armorUnchecked = result == TransferResult::WrittenUnchecked;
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
        // This function cannot ask, so a header that fails the block check comes back as NotABlock
        // for the caller to force.
        case DecryptionChoice::Verdict::Ask:
            return make_error_code(FileProblem::NotABlock);
        case DecryptionChoice::Verdict::Refuse:
            break;
    }
    return make_error_code(inspection.kind == InputKind::Empty ? FileProblem::InputEmpty
                                                               : FileProblem::InputTooShort);
}

InputDecision DecideInput(FileInput& input, Direction direction, DataForm data, bool force,
                          bool lookThroughText) {
    InputDecision decision;
    decision.inspection = InspectInput(input, direction);
    // Encryption has no forms to choose here, so forms stays at its default and only an empty
    // input is refused.
    if (direction == Direction::Encrypt) {
        if (decision.inspection.kind == InputKind::Empty) {
            decision.refusal = make_error_code(FileProblem::InputEmpty);
        } else {
            decision.verdict = DecryptionChoice::Verdict::Go;
        }
        return decision;
    }
    // A copy, so that decision.inspection keeps what was really seen while the choice below may
    // work on the kind changed to Armored.
    InputInspection seen = decision.inspection;
    // FileHoldsArmorBeginLine opens a path afresh, so an input without a path is not looked
    // through and goes to the choice as Text.
    if (lookThroughText && seen.kind == InputKind::Text && !input.path().empty()) {
        // Text can never be a block (its header would fail the check), so text that holds no
        // armored block anywhere is refused as decryption would refuse it at its end.
        if (!FileHoldsArmorBeginLine(input.path())) {
            decision.refusal = make_error_code(ArmorError::NoBlock);
            return decision;
        }
        seen.kind = InputKind::Armored;
    }
    const DecryptionChoice choice = ChooseDecryptionForms(seen, data, force);
    decision.verdict = choice.verdict;
    decision.forms = choice.forms;
    // The same mapping from verdict to code as in ChooseDecryption, but the verdict and forms are
    // kept for the caller as well.
    if (choice.verdict == DecryptionChoice::Verdict::Refuse) {
        decision.refusal = make_error_code(
            seen.kind == InputKind::Empty ? FileProblem::InputEmpty : FileProblem::InputTooShort);
    } else if (choice.verdict == DecryptionChoice::Verdict::Ask) {
        decision.refusal = make_error_code(FileProblem::NotABlock);
    }
    return decision;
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
    FileOutcome outcome = outcomeOf(
        output, [&] { return DecryptTransfer(input, output, decryptor, observer, forms, step); });
    // Judged only for a written result; the second argument says whether start holds every byte
    // written, so the judgement knows when it has seen the whole output.
    if (outcome.status == FileOutcome::Status::Written) {
        const std::span<const std::uint8_t> start = output.start();
        outcome.keyLooksWrong = LooksLikeWrongKey(start, output.bytesWritten() == start.size());
    }
    return outcome;
}

}  // namespace kestrune
