#include "app/cli/file_failure.h"

#include <cerrno>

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
    if (error.is(FileProblem::InputEmpty)) {
        return Failure(kExitFailure,
                       "nothing to encrypt: " + name + " is empty; nothing was written");
    }
    if (error.is(FileProblem::OutputIsInput)) {
        return Failure(kExitFailure, "cannot write " + name +
                                         ": it is the input file itself; nothing was written");
    }
    if (error.is(FileProblem::NotABlock)) {
        return Failure(kExitFailure, "will not decrypt " + name +
                                         ": it is not a block (its header fails the block "
                                         "check); --force decrypts it anyway");
    }
    if (error.is(FileProblem::InputTooShort)) {
        return Failure(kExitFailure,
                       "cannot decrypt " + name + ": the block it holds has fewer than " +
                           std::to_string(kMinimumBlockSize) + " bytes; nothing was written");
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
    return Failure(kExitFailure, std::string("cannot ") + action + " " + name + ": " + reason);
}

}  // namespace kestrune::cli
