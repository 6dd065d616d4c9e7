/*
 * Words the command layer's failures as one-line Failure messages with exit status 1, naming files
 * through shownName. describeFileError picks a message from the FileError, testing its problems in
 * a fixed order. describeOutcome appends how much output had already been written.
 * describePlanRefusal covers runs refused before any file was touched. armorReasonText gives the
 * reason for each ArmorError and is shared with the info report.
 */
#include "app/cli/file_failure.h"

#include <cerrno>

#include "cipher/armor.h"
#include "cipher/dynamic_cipher.h"
#include "command/armor_problem.h"
#include "text/file_name_quoting.h"

namespace kestrune::cli {

// An empty path stands for a standard stream, and role picks which one. Other paths go through
// quoted, so control characters are escaped.
std::string shownName(const std::filesystem::path& path, FileRole role) {
    if (path.empty()) {
        return role == FileRole::Input ? _("standard input") : _("standard output");
    }
    return quoted(path.native());
}

// None, and any value outside the listed enumerators, falls out of the switch to ArmorErrorText's
// untranslated name.
std::string armorReasonText(ArmorError error, char32_t character) {
    switch (error) {
        case ArmorError::None:
            break;
        case ArmorError::NoBlock:
            return _("no '-----BEGIN KESTRUNE BLOCK-----' line");
        case ArmorError::MissingEnd:
            return _("missing '-----END KESTRUNE BLOCK-----' line");
        case ArmorError::SeveralBlocks:
            return _("more than one block, and they differ");
        case ArmorError::BadLineShape:
            return _("Base64 lines must be 64 characters, only the last one shorter");
        case ArmorError::BadCharacter:
            // Only BadCharacter uses character; ArmorCharacterText renders it for the message.
            return format(_("%1 is not a Base64 character"), {ArmorCharacterText(character)});
        case ArmorError::BadPadding:
            return _("bad Base64 padding");
        case ArmorError::NonZeroPadBits:
            return _("Base64 padding bits that are not zero");
        case ArmorError::EmptyLine:
            return _("an empty line inside the block");
        case ArmorError::LengthMismatch:
            return _("the length on the check line differs: a line was lost or added");
        case ArmorError::ChecksumMismatch:
            return _("the CRC-32 on the check line differs: a line was changed or moved");
        case ArmorError::BadCheckLine:
            return _("a damaged check line, or Base64 after it");
    }
    return std::string(ArmorErrorText(error));
}

std::string uncheckedArmorNote(const std::filesystem::path& input) {
    return format(_("note: the armored block in %1 has no check line (it was made by an older "
                    "version), so it could not be checked that no line was lost or changed"),
                  {shownName(input, FileRole::Input)});
}

// The specific problems are tested first, each with its own message. Armor-category codes come
// next, then the closed standard streams. Anything else falls back to the system reason under
// "cannot read" or "cannot write", chosen by the file's role.
Failure describeFileError(const FileError& error, bool forceOffered) {
    const std::string name = shownName(error.path(), error.role());
    // Every message built here carries kExitFailure.
    const auto failure = [](const std::string& text) { return Failure(kExitFailure, text); };
    if (error.is(FileProblem::InputEmpty)) {
        return failure(
            format(_("nothing to encrypt or decrypt: %1 is empty; nothing was written"), {name}));
    }
    if (error.is(FileProblem::OutputIsInput)) {
        return failure(
            format(_("cannot write %1: it is the input file itself; nothing was written"), {name}));
    }
    if (error.is(FileProblem::NotABlock)) {
        // forceOffered only adds the --force hint; the message is otherwise the same.
        return failure(format(forceOffered ? _("will not decrypt %1: it is not a block (its "
                                               "header fails the block check); --force decrypts "
                                               "it anyway")
                                           : _("will not decrypt %1: it is not a block (its "
                                               "header fails the block check)"),
                              {name}));
    }
    if (error.is(FileProblem::InputTooShort)) {
        return failure(format(_("cannot decrypt %1: it holds fewer than %2 bytes, too few for a "
                                "block; nothing was written"),
                              {name, std::to_string(kMinimumBlockSize)}));
    }
    if (error.is(FileProblem::InputNotText)) {
        // A missing byteOffset() is shown as byte 0.
        return failure(format(_("cannot encrypt %1 as text: byte %2 (counted from 0) is not "
                                "UTF-8; nothing was written"),
                              {name, std::to_string(error.byteOffset().value_or(0))}));
    }
    // Armor problems arrive as codes of ArmorProblemCategory, whose value is cast back to
    // ArmorError. NoBlock gets its own wording, because the input is then neither a block nor
    // armor.
    if (error.reason().category() == ArmorProblemCategory()) {
        const auto armorError = static_cast<ArmorError>(error.reason().value());
        if (armorError == ArmorError::NoBlock) {
            return failure(
                format(_("will not decrypt %1: it is neither a block nor holds an armored block"),
                       {name}));
        }
        // A line above zero means the damaged line is known and is named.
        const std::string reason = armorReasonText(armorError, error.character());
        return failure(
            error.line() > 0
                ? format(_("cannot decrypt %1: a damaged armored block at line %2: %3"),
                         {name, std::to_string(error.line()), reason})
                : format(_("cannot decrypt %1: a damaged armored block: %2"), {name, reason}));
    }
    if (error.is(FileProblem::StandardOutputClosed)) {
        return Failure(kExitFailure,
                       _("standard output is closed; nothing was written (use -o OUTPUT)"));
    }
    if (error.is(FileProblem::StandardInputClosed)) {
        return Failure(kExitFailure,
                       _("standard input is closed; nothing was read (name an INPUT)"));
    }
    // The system's message is the default reason. A folder that cannot be written replaces it with
    // the folder's name and EACCES's text, whatever code was reported.
    std::string reason = error.reason().message();
    if (error.is(FileProblem::FolderNotWritable)) {
        reason = format(_("cannot create a file in the folder %1: %2"),
                        {quoted(error.folder().native()), std::generic_category().message(EACCES)});
    }
    // A partial result that could not be removed is appended to whichever reason was chosen above.
    if (!error.leftBehind().empty()) {
        reason += format(_("; the unfinished result %1 could not be removed"),
                         {quoted(error.leftBehind().native())});
    }
    return failure(
        format(error.role() == FileRole::Input ? _("cannot read %1: %2") : _("cannot write %1: %2"),
               {name, reason}));
}

// Without an error there is nothing specific to report, so a generic failure is returned.
Failure describeOutcome(const FileOutcome& outcome, bool forceOffered) {
    if (!outcome.error) {
        return Failure(kExitFailure, _("the command failed"));
    }
    const Failure failure = describeFileError(*outcome.error, forceOffered);
    // With nothing written, the file's message stands alone. Otherwise, for example with 4096
    // bytes already out, the plural note is appended to that message.
    if (outcome.bytesAlreadyOut == 0) {
        return failure;
    }
    const std::uint64_t bytes = outcome.bytesAlreadyOut;
    return Failure(kExitFailure,
                   std::string(failure.what()) +
                       format(n_("; the first %1 byte of the data had already been written, and "
                                 "is incomplete",
                                 "; the first %1 bytes of the data had already been written, and "
                                 "are incomplete",
                                 bytes),
                              {std::to_string(bytes)}));
}

// Each PlanProblem gets one message, with target shown as an output and input and otherInput as
// inputs. ownInput separates a target that is this entry's own input from one that is another
// input of the same run.
Failure describePlanRefusal(const RunPlan& plan, bool namedOutput, bool inPlaceOffered) {
    const auto input = [](const std::filesystem::path& path) {
        return shownName(path, FileRole::Input);
    };
    const std::string target = shownName(plan.target, FileRole::Output);
    switch (plan.problem) {
        case PlanProblem::None:
            break;
        case PlanProblem::FolderUnusable:
            // folderError is the system's reason why the target's folder cannot be used.
            return ioFailure(_("cannot write into %1: %2"), target, plan.folderError);
        case PlanProblem::TargetIsInput:
            // For its own input, the command is refused outright when --in-place is not on offer;
            // when it is, the message suggests it.
            if (plan.ownInput && !inPlaceOffered) {
                return Failure(
                    kExitFailure,
                    namedOutput
                        ? format(_("-o %1 is the input itself; nothing was written"), {target})
                        : format(_("%1 is the input %2 itself; nothing was written"),
                                 {target, input(plan.input)}));
            }
            if (plan.ownInput) {
                return Failure(
                    kExitFailure,
                    namedOutput ? format(_("-o %1 is the input itself, and a wrong key cannot be "
                                           "detected; add --in-place if replacing it is meant"),
                                         {target})
                                : format(_("%1 is the input %2 itself, and a wrong key cannot be "
                                           "detected; add --in-place if replacing it is meant"),
                                         {target, input(plan.input)}));
            }
            // The target is another input of the run, so writing it would destroy that input
            // before it is read.
            return Failure(kExitFailure,
                           format(_("the result of %1 would go to %2, which is the input %3 and "
                                    "would be lost before it is read; nothing was written"),
                                  {input(plan.input), target, input(plan.otherInput)}));
        case PlanProblem::TargetShared:
            return Failure(kExitFailure,
                           format(_("inputs %1 and %2 would both be written to %3; nothing was "
                                    "written"),
                                  {input(plan.otherInput), input(plan.input), target}));
        case PlanProblem::InputGivenTwice:
            return Failure(kExitFailure,
                           format(_("%1 and %2 are the same file; nothing was written"),
                                  {input(plan.otherInput), input(plan.input)}));
    }
    // Reached for None, or for a value outside the listed cases.
    return Failure(kExitFailure, _("the run was refused"));
}

}  // namespace kestrune::cli
