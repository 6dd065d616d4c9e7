#pragma once

// The one error type of the file pipeline: which file, in which role, and why. The reason is a
// std::error_code: the system's errno (generic category) or one of the FileProblem cases below,
// which no errno describes. Each front end words it in its own language.

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kestrune {

enum class FileProblem {
    InputChanged = 1,      // the input changed (shrank, grew, was rewritten or replaced) while read
    InputEmpty,            // nothing to encrypt or decrypt
    InputTooShort,         // fewer bytes than the shortest block (decryption)
    NotRegularFile,        // the window takes regular files only
    TargetHasOtherLinks,   // replacing it would leave the old content under its other names
    TargetWriteProtected,  // its user may not write it (as the shell refuses)
    OutputIsInput,         // the target is an input's own file (`cmd f >> f`, -o /dev/fd/3)
    OwnerNotKept,          // the replacement cannot keep owner or group, and would widen access
    NotABlock,             // its header fails the block check (decryption, where it is asked for)
    InputNotText,          // text was asked for, and the input is not UTF-8 (see byteOffset())
    ReplacedMeanwhile,     // the target was replaced by something else since it was first looked at
    TargetIsMountPoint,    // something is mounted on it (a bind mount): it cannot be replaced
    FolderAppendOnly,      // its folder takes new names but lets none be replaced (chattr +a)
    FolderNotWritable,     // no new file may be made in its folder (FileError::folder() names it)
    StandardOutputClosed,  // the process was started with standard output closed
    StandardInputClosed,   // the process was started with standard input closed
    PermissionsNotKept,    // the file system keeps no permissions, and the replacement would
                           // grant more than the old file
    TargetExists,          // a file took the name while the command ran; it is kept, not replaced
};
// The highest FileProblem value, moved along when a problem is added (the file-error test fails
// until it is), so that a loop over every problem misses none.
inline constexpr FileProblem kLastFileProblem = FileProblem::TargetExists;

[[nodiscard]] const std::error_category& FileProblemCategory();
[[nodiscard]] std::error_code make_error_code(FileProblem problem);

// errno as an error code; EIO for a call that failed without saying why.
[[nodiscard]] inline std::error_code LastErrno() {
    return {errno != 0 ? errno : EIO, std::generic_category()};
}

enum class FileRole { Input, Output };

class FileError : public std::runtime_error {
public:
    FileError(FileRole role, std::filesystem::path path, std::error_code reason);

    [[nodiscard]] FileRole role() const { return m_role; }
    // The name as the user gave it; empty for standard input and standard output.
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    [[nodiscard]] std::error_code reason() const { return m_reason; }
    [[nodiscard]] bool is(FileProblem problem) const {
        return m_reason == make_error_code(problem);
    }

    // Where in the input the problem is, for the reasons that have a place: the line (from 1) of
    // damaged armor, the offset of the first byte that is not text. 0 and nothing otherwise.
    [[nodiscard]] std::uint64_t line() const { return m_line; }
    [[nodiscard]] std::optional<std::uint64_t> byteOffset() const { return m_byteOffset; }
    FileError& atLine(std::uint64_t line) {
        m_line = line;
        return *this;
    }
    // For damaged armor: the character that is not Base64, when that is the damage; 0 otherwise.
    [[nodiscard]] char32_t character() const { return m_character; }
    FileError& withCharacter(char32_t character) {
        m_character = character;
        return *this;
    }
    FileError& atByte(std::uint64_t offset) {
        m_byteOffset = offset;
        return *this;
    }
    // With FileProblem::FolderNotWritable: the folder in which no new file could be made.
    [[nodiscard]] const std::filesystem::path& folder() const { return m_folder; }
    void setFolder(std::filesystem::path folder) { m_folder = std::move(folder); }
    // A temporary file holding part of the result that could not be removed (an append-only
    // folder, say), so that the user can; empty when nothing was left.
    [[nodiscard]] const std::filesystem::path& leftBehind() const { return m_leftBehind; }
    void setLeftBehind(std::filesystem::path leftBehind) { m_leftBehind = std::move(leftBehind); }

private:
    FileRole m_role;
    std::filesystem::path m_path;
    std::error_code m_reason;
    std::uint64_t m_line = 0;
    char32_t m_character = 0;
    std::optional<std::uint64_t> m_byteOffset;
    std::filesystem::path m_folder;
    std::filesystem::path m_leftBehind;
};

}  // namespace kestrune

template <>
struct std::is_error_code_enum<kestrune::FileProblem> : std::true_type {};
