#include "command/run_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <utility>

#include "platform/file_identity.h"
#include "platform/name_spelling.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// A file as the system knows it, whatever its name.
using Identity = FileIdentity;

std::optional<Identity> identityOf(const fs::path& path) {
    struct stat status {};
    if (!path.empty()) {
        // Under the spelling its folder lists, so that two spellings of one name are one file.
        return IdentityOfListedName(path);
    }
    // Standard input counts when it is a file; a pipe or terminal cannot be a target's storage.
    if (::fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return IdentityOf(status);
}

// A name for comparing targets that do not exist yet: absolute, with "." and ".." resolved as
// far as the folders exist.
fs::path comparableName(const fs::path& path) {
    std::error_code error;
    fs::path name = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? path.lexically_normal() : name;
}

// Whether the folder's file system takes the two names, which differ only in case, for one.
bool takenForOneName(const fs::path& folder, const std::string& a, const std::string& b) {
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        return false;  // the folder was looked at; its file's turn says what is wrong
    }
    const bool one = TakenForOneName(folderFd, a, b);
    ::close(folderFd);
    return one;
}

bool mayFoldCase(const fs::path& folder) {
    const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        return false;
    }
    const bool folds = MayFoldCase(folderFd);
    ::close(folderFd);
    return folds;
}

}  // namespace

FileOutput::OpenOptions OutputPromises(const RunPlan& plan, const PlannedFile& file) {
    FileOutput::OpenOptions options;
    options.newFileOnly = !file.targetExists || file.keepExisting;
    options.runInputs = plan.inputs;
    if (plan.replacesInputs) {
        options.mayReplace = file.inputIdentity;
    }
    return options;
}

std::size_t RunPlan::existingTargets() const {
    return static_cast<std::size_t>(std::count_if(
        files.begin(), files.end(), [](const PlannedFile& file) { return file.targetExists; }));
}

std::size_t RunPlan::replacedInputs() const {
    return static_cast<std::size_t>(std::count_if(
        files.begin(), files.end(), [](const PlannedFile& file) { return file.replacesOwnInput; }));
}

RunPlan PlanRun(Direction direction, std::span<const fs::path> inputs,
                const Destination& destination, bool mayReplaceInputs) {
    RunPlan plan;
    const auto refuse = [&](PlanProblem problem) {
        plan.problem = problem;
        plan.files.clear();
        return plan;
    };

    if (destination.kind == Destination::Kind::Folder) {
        struct stat status {};
        if (::stat(destination.path.c_str(), &status) != 0) {
            plan.folderError = {errno, std::generic_category()};
            plan.target = destination.path;
            return refuse(PlanProblem::FolderUnusable);
        }
        if (!S_ISDIR(status.st_mode)) {
            plan.folderError = std::make_error_code(std::errc::not_a_directory);
            plan.target = destination.path;
            return refuse(PlanProblem::FolderUnusable);
        }
    }

    // Every input by identity, to find a target that is one of them.
    std::map<Identity, fs::path> inputByIdentity;
    std::vector<std::optional<Identity>> inputIdentities;
    auto allInputs = std::make_shared<FileIdentities>();
    for (const fs::path& input : inputs) {
        const std::optional<Identity> identity = identityOf(input);
        inputIdentities.push_back(identity);
        if (!identity) {
            continue;
        }
        allInputs->insert(*identity);
        const auto [earlier, isNew] = inputByIdentity.emplace(*identity, input);
        if (!isNew && destination.kind == Destination::Kind::OwnInput) {
            // Replacing one file twice would encrypt (or decrypt) it twice.
            plan.input = input;
            plan.otherInput = earlier->second;
            return refuse(PlanProblem::InputGivenTwice);
        }
    }

    plan.inputs = std::move(allInputs);
    plan.replacesInputs = mayReplaceInputs;

    std::map<Identity, fs::path> inputByTargetIdentity;
    std::map<fs::path, fs::path> inputByTargetName;
    // Where the destination folder's file system may take two spellings for one name, the
    // targets by their names in lower case, to ask it about those that differ only in case.
    const bool foldsCase =
        destination.kind == Destination::Kind::Folder && mayFoldCase(destination.path);
    std::map<std::u32string, std::pair<std::string, fs::path>> inputByFoldedName;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const fs::path& input = inputs[i];
        PlannedFile file;
        file.input = input;
        file.inputIdentity = inputIdentities[i];
        file.keepExisting = destination.keepExisting;
        switch (destination.kind) {
            case Destination::Kind::StandardOutput:
                break;
            case Destination::Kind::File:
                file.target = destination.path;
                break;
            case Destination::Kind::Folder:
                file.target =
                    destination.path / ResultFileName(direction, input, destination.armored);
                break;
            case Destination::Kind::OwnInput:
                file.target = input;
                break;
        }
        if (file.target.empty()) {
            plan.files.push_back(file);
            continue;
        }

        const std::optional<Identity> target = identityOf(file.target);
        file.targetExists = target.has_value();
        const fs::path* sharedWith = nullptr;
        if (target) {
            if (const auto found = inputByTargetIdentity.find(*target);
                found != inputByTargetIdentity.end()) {
                sharedWith = &found->second;
            }
            inputByTargetIdentity.emplace(*target, input);
            if (const auto owner = inputByIdentity.find(*target); owner != inputByIdentity.end()) {
                const bool own = inputIdentities[i] == target;
                if (!own || !mayReplaceInputs) {
                    plan.input = input;
                    plan.target = file.target;
                    plan.otherInput = own ? fs::path() : owner->second;
                    plan.ownInput = own;
                    return refuse(PlanProblem::TargetIsInput);
                }
                file.replacesOwnInput = true;
            }
        }
        const fs::path name = comparableName(file.target);
        if (const auto found = inputByTargetName.find(name); found != inputByTargetName.end()) {
            sharedWith = &found->second;
        }
        inputByTargetName.emplace(name, input);
        if (foldsCase && sharedWith == nullptr) {
            const std::string spelling = file.target.filename().string();
            const auto [other, isNew] =
                inputByFoldedName.emplace(FoldedName(spelling), std::pair(spelling, input));
            if (!isNew && takenForOneName(destination.path, other->second.first, spelling)) {
                sharedWith = &other->second.second;
            }
        }
        if (sharedWith != nullptr) {
            plan.input = input;
            plan.otherInput = *sharedWith;
            plan.target = file.target;
            return refuse(PlanProblem::TargetShared);
        }
        file.kept = file.targetExists && destination.keepExisting;
        plan.files.push_back(file);
    }
    return plan;
}

}  // namespace kestrune
