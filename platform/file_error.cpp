/*
 * Gives the FileProblem values an error category of their own, so they travel in a std::error_code
 * beside errno values and print through message(). make_error_code pairs a problem with the one
 * category object, and FileError builds its what() text from the message of whatever code it is
 * given.
 */
#include "platform/file_error.h"

#include <string>

namespace kestrune {
namespace {

class FileProblemCategoryImpl final : public std::error_category {
public:
    [[nodiscard]] const char* name() const noexcept override { return "kestrune file"; }

    // Worded like strerror(): a reason that follows "cannot read 'name': ".
    [[nodiscard]] std::string message(int value) const override {
        // Each enumerator returns its own reason. An int that names no FileProblem matches no case
        // and falls out of the switch.
        switch (static_cast<FileProblem>(value)) {
            case FileProblem::InputChanged:
                return "the input changed while it was read";
            case FileProblem::InputEmpty:
                return "it is empty: there is nothing to encrypt or decrypt";
            case FileProblem::InputTooShort:
                return "it is too short to be an encrypted block";
            case FileProblem::NotRegularFile:
                return "it is not a regular file";
            case FileProblem::TargetHasOtherLinks:
                return "it has other hard links; replacing it would leave the old content under "
                       "those names";
            case FileProblem::TargetWriteProtected:
                return "it is write-protected";
            case FileProblem::OutputIsInput:
                return "it is the input file itself";
            case FileProblem::NotABlock:
                return "it is not an encrypted block (its header fails the block check)";
            case FileProblem::InputNotText:
                return "it is not UTF-8 text";
            case FileProblem::ReplacedMeanwhile:
                return "it was replaced by something else while the command ran";
            case FileProblem::TargetIsMountPoint:
                return "it is a mount point (something is mounted on it), which cannot be "
                       "replaced";
            case FileProblem::FolderAppendOnly:
                return "its folder is append-only: a new file can be added there, but none "
                       "replaced";
            case FileProblem::FolderNotWritable:
                return "no new file may be made in its folder";
            case FileProblem::StandardOutputClosed:
                return "standard output is closed";
            case FileProblem::StandardInputClosed:
                return "standard input is closed";
            case FileProblem::PermissionsNotKept:
                return "its file system cannot keep its permissions, and the new file would let "
                       "someone read what they could not before";
            case FileProblem::TargetExists:
                return "a file of that name appeared while the command ran, and was kept";
            case FileProblem::OwnerNotKept:
                return "its owner or group cannot be kept, and the new file would give someone "
                       "access they did not have";
        }
        // For example, message(99) gives "unknown file problem 99".
        return "unknown file problem " + std::to_string(value);
    }
};

}  // namespace

const std::error_category& FileProblemCategory() {
    // A single function-local static, made on the first call. Error categories compare by address,
    // so every FileProblem code must point at this one object for FileError::is() to match.
    static const FileProblemCategoryImpl category;
    return category;
}

// The is_error_code_enum specialization makes std::error_code's constructor find this function by
// argument-dependent lookup, so a FileProblem converts to an error code wherever one is expected.
std::error_code make_error_code(FileProblem problem) {
    return {static_cast<int>(problem), FileProblemCategory()};
}

// what() carries only the reason's message. The role and path are kept apart in their own members
// rather than joined into the text.
FileError::FileError(FileRole role, std::filesystem::path path, std::error_code reason)
    : std::runtime_error(reason.message()),
      m_role(role),
      m_path(std::move(path)),
      m_reason(reason) {}

}  // namespace kestrune
