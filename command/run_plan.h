#pragma once

// A run of files, decided before anything is written: each input's target, and whether the run
// may go ahead at all. The window and the tool both plan here, so that what one refuses the
// other refuses too.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "command/result_name.h"
#include "platform/file_identity.h"
#include "platform/file_output.h"

namespace kestrune {

// Where a run's results go.
struct Destination {
    enum class Kind {
        StandardOutput,  // each result to standard output
        File,            // one result, to path
        Folder,          // each result into the folder path, named after its input
        OwnInput,        // each result replaces its own input
    };
    Kind kind = Kind::StandardOutput;
    std::filesystem::path path;
    // A target that exists already is kept (PlannedFile::kept), as `cp -n` keeps it.
    bool keepExisting = false;
    // Encryption writes armored blocks, named as such in a folder (ResultFileName).
    bool armored = false;
};

struct PlannedFile {
    std::filesystem::path input;   // empty: standard input
    std::filesystem::path target;  // empty: standard output
    bool targetExists = false;     // a file that the result replaces (or writes into)
    bool replacesOwnInput = false;
    bool kept = false;          // the target exists and the destination keeps it: nothing to write
    bool keepExisting = false;  // the destination keeps existing targets (-n)
    std::optional<FileIdentity> inputIdentity;  // nothing for a pipe or a missing input
};

enum class PlanProblem {
    None,
    FolderUnusable,   // the destination folder cannot be used (folderError says why)
    TargetIsInput,    // a target is an input of the run: its own, unasked for, or another one
    TargetShared,     // two inputs would be written to one target (also two spellings of a name
                      // that the folder's file system takes for one)
    InputGivenTwice,  // a file given twice would be replaced twice (in place)
};

struct RunPlan {
    std::vector<PlannedFile> files;  // in the order of the inputs; empty when refused
    PlanProblem problem = PlanProblem::None;
    std::error_code folderError;       // FolderUnusable
    std::filesystem::path input;       // the input concerned (TargetIsInput, TargetShared, ...)
    std::filesystem::path otherInput;  // the other input (TargetShared, InputGivenTwice, and
                                       // TargetIsInput when the target is another input)
    std::filesystem::path target;      // the target concerned
    bool ownInput = false;             // TargetIsInput: the target is the input's own
    // Every input that is a file, by identity, shared with the outputs (OutputPromises()).
    std::shared_ptr<const FileIdentities> inputs;
    bool replacesInputs = false;  // the run may replace its inputs

    [[nodiscard]] bool refused() const { return problem != PlanProblem::None; }
    // How many targets exist already, and how many of those are their own input.
    [[nodiscard]] std::size_t existingTargets() const;
    [[nodiscard]] std::size_t replacedInputs() const;
};

// Plans inputs (an empty path is standard input) for destination. Files are compared as the
// system sees them, by device and inode after following links, so a link or a second name
// cannot hide that a target is an input: a target that is another input of the run is always
// refused (its result would destroy it before it is read), a target that is its own input only
// unless mayReplaceInputs, and two inputs that would write one target always. Standard input
// counts as an input when it is a file. Nothing is written; a missing input is not a problem of
// the plan but of its file's turn.
// The plan's promises for file's output, which FileOutput keeps when the result takes its name: a
// target that did not exist, or that the run keeps (-n), is never replaced; no input of the run
// is, but for the file's own where the run replaces inputs.
[[nodiscard]] FileOutput::OpenOptions OutputPromises(const RunPlan& plan, const PlannedFile& file);

[[nodiscard]] RunPlan PlanRun(Direction direction, std::span<const std::filesystem::path> inputs,
                              const Destination& destination, bool mayReplaceInputs);

}  // namespace kestrune
