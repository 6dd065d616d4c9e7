#include "app/cli/file_failure.h"

#include <cerrno>

#include "cipher/armor.h"
#include "cipher/dynamic_cipher.h"
#include "platform/file_name_quoting.h"

namespace kestrune::cli {

std::string shownName(const std::filesystem::path& path, FileRole role) {
    if (path.empty()) {
        return role == FileRole::Input ? "standard input" : "standard output";
    }
    return QuotedFileName(path.native());
}

Failure describeFileError(const FileError& error) {
    const std::string name = shownName(error.path(), error.role());
    const auto failure = [](const std::string& text) { return Failure(kExitFailure, text); };
    if (error.is(FileProblem::InputEmpty)) {
        return failure("nothing to encrypt or decrypt: " + name + " is empty; nothing was written");
    }
    if (error.is(FileProblem::OutputIsInput)) {
        return failure("cannot write " + name +
                       ": it is the input file itself; nothing was written");
    }
    if (error.is(FileProblem::NotABlock)) {
        return failure("will not decrypt " + name +
                       ": it is not a block (its header fails the block check); --force "
                       "decrypts it anyway");
    }
    if (error.is(FileProblem::InputTooShort)) {
        return failure("cannot decrypt " + name + ": it holds fewer than " +
                       std::to_string(kMinimumBlockSize) +
                       " bytes, too few for a block; nothing was written");
    }
    if (error.is(FileProblem::InputNotText)) {
        return failure("cannot encrypt " + name + " as text: byte " +
                       std::to_string(error.byteOffset().value_or(0)) +
                       " (counted from 0) is not UTF-8; nothing was written");
    }
    if (error.reason().category() == ArmorProblemCategory()) {
        const auto armorError = static_cast<ArmorError>(error.reason().value());
        if (armorError == ArmorError::NoBlock) {
            return failure("will not decrypt " + name +
                           ": it is neither a block nor holds an armored block");
        }
        return failure("cannot decrypt " + name + ": a damaged armored block" +
                       (error.line() > 0 ? " at line " + std::to_string(error.line()) : "") + ": " +
                       std::string(ArmorErrorText(armorError)));
    }
    if (error.is(FileProblem::StandardOutputClosed)) {
        return Failure(kExitFailure,
                       "standard output is closed; nothing was written (use -o OUTPUT)");
    }
    if (error.is(FileProblem::StandardInputClosed)) {
        return Failure(kExitFailure, "standard input is closed; nothing was read (name an INPUT)");
    }
    std::string reason = error.reason().message();
    if (error.is(FileProblem::FolderNotWritable)) {
        reason = "cannot create a file in the folder " + QuotedFileName(error.folder().native()) +
                 ": " + std::generic_category().message(EACCES);
    }
    if (!error.leftBehind().empty()) {
        reason += "; the unfinished result " + QuotedFileName(error.leftBehind().native()) +
                  " could not be removed";
    }
    const char* action = error.role() == FileRole::Input ? "read" : "write";
    return failure(std::string("cannot ") + action + " " + name + ": " + reason);
}

Failure describeOutcome(const FileOutcome& outcome) {
    if (!outcome.error) {
        return Failure(kExitFailure, "the command failed");
    }
    const Failure failure = describeFileError(*outcome.error);
    if (outcome.bytesAlreadyOut == 0) {
        return failure;
    }
    const std::uint64_t bytes = outcome.bytesAlreadyOut;
    return Failure(kExitFailure, std::string(failure.what()) + "; the first " +
                                     std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
                                     " of the data had already been written, and are incomplete");
}

Failure describePlanRefusal(const RunPlan& plan, bool namedOutput) {
    const auto input = [](const std::filesystem::path& path) {
        return shownName(path, FileRole::Input);
    };
    const std::string target = shownName(plan.target, FileRole::Output);
    switch (plan.problem) {
        case PlanProblem::None:
            break;
        case PlanProblem::FolderUnusable:
            return ioFailure("write into", target, plan.folderError);
        case PlanProblem::TargetIsInput:
            if (plan.ownInput) {
                return Failure(
                    kExitFailure,
                    (namedOutput ? "-o " + target + " is the input itself"
                                 : target + " is the input " + input(plan.input) + " itself") +
                        ", and a wrong key cannot be detected; add --in-place if "
                        "replacing it is meant");
            }
            return Failure(kExitFailure, "the result of " + input(plan.input) + " would go to " +
                                             target + ", which is the input " +
                                             input(plan.otherInput) +
                                             " and would be lost before it is read; nothing "
                                             "was written");
        case PlanProblem::TargetShared:
            return Failure(kExitFailure, "inputs " + input(plan.otherInput) + " and " +
                                             input(plan.input) + " would both be written to " +
                                             target + "; nothing was written");
        case PlanProblem::InputGivenTwice:
            return Failure(kExitFailure, input(plan.otherInput) + " and " + input(plan.input) +
                                             " are the same file; nothing was written");
    }
    return Failure(kExitFailure, "the run was refused");
}

}  // namespace kestrune::cli
