#include "app/cli/file_failure.h"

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
    const char* action = error.role() == FileRole::Input ? "read" : "write";
    return Failure(kExitFailure,
                   std::string("cannot ") + action + " " + name + ": " + error.reason().message());
}

}  // namespace kestrune::cli
