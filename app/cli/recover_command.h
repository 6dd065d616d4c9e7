#pragma once

// `kestrune-cli recover`: for each block, the key text that opens it to the likeliest data, what
// that data looks like and how sure that is; or, where nothing stands out, the candidates that
// could not be told apart. Reads only the first few KiB of each file.

#include <span>
#include <string>
#include <string_view>

#include "app/cli/json_report.h"
#include "app/cli/options.h"
#include "recovery/block_recovery.h"
#include "recovery/data_kind.h"

namespace kestrune::cli {

struct FileRecovery {
    BlockStart start;
    Recovery recovery;
    // The code page bytes of the key to decrypt the whole block with, or empty when no candidate
    // stands out (then nothing should be decrypted).
    [[nodiscard]] std::string chosenKeyBytes() const {
        const KeyCandidate* chosen = recovery.chosen();
        return chosen != nullptr ? chosen->key.bytes : std::string();
    }
};

// The recovery for the block in path ("-" is standard input), binary or armored. Throws
// FileError when it cannot be read, is too short or is not a block.
[[nodiscard]] FileRecovery recoverFile(const std::string& path, DataRecognizer& recognizer);

// A short look at the data a candidate opens: text as text, with control characters escaped,
// else its first bytes in hex.
[[nodiscard]] std::string dataPreview(const KeyCandidate& candidate);

// The report on one file, several lines, each ending in a line break.
[[nodiscard]] std::string recoveryText(std::string_view name, const FileRecovery& file);
// One JSON object without a line break (see the manual page for its fields).
[[nodiscard]] JsonObject recoveryJson(std::string_view name, const FileRecovery& file);

// The whole command: a report per input on standard output; failures one line each on standard
// error. Exit 0 when every file got a key that stands out, 1 otherwise.
[[nodiscard]] int runRecover(const Options& options);

}  // namespace kestrune::cli
