#pragma once

// The file pipeline: an input, the cipher's stream, an output. Both front ends run every file
// command through here and keep only their own flow (dialogs, options) and their own words.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "cipher/block_seed.h"
#include "cipher/stream_cipher.h"
#include "command/transfer_forms.h"
#include "platform/file_input.h"
#include "platform/file_output.h"

namespace kestrune {

// The cipher writes each chunk into a buffer of this size, and the output takes it from there
// while it is still in the CPU's cache; the observer hears of every chunk.
inline constexpr std::size_t kTransferChunkSize = std::size_t{256} << 10;

// Told how far a transfer has got; may stop it.
class TransferObserver {
public:
    virtual ~TransferObserver();
    // After each chunk: the input bytes done, and the total when known. False stops the
    // transfer: the output is discarded and the transfer returns TransferResult::Cancelled.
    virtual bool advance(std::uint64_t doneBytes, std::optional<std::uint64_t> totalBytes) = 0;
    // Before the final flush to disk, which reports no progress of its own.
    virtual void flushing() {}
};

// WrittenUnchecked: written from armor without a check line (made before armor carried one), so
// nothing could vouch that no line of it was lost or changed.
enum class TransferResult { Written, Cancelled, WrittenUnchecked };

// When a transfer puts its finished output in place. Later leaves a complete output uncommitted
// for its caller to commit() (possibly on another thread, together with others, so that their
// flushes reach the disk together); until then it is discarded on destruction like any other.
enum class CommitStep { Now, Later };

// Checks that input has something to encrypt (FileProblem::InputEmpty otherwise). Reads only the
// first piece; call before drawing the seed, so that an empty input uses up no mask byte.
void ExpectSomethingToEncrypt(FileInput& input);

// Checks that input is long enough to be a block (FileProblem::InputEmpty or InputTooShort).
void ExpectBlockLength(FileInput& input);

// Encrypts all of input into output and commits it (unless step is Later). Text that is not UTF-8
// is FileProblem::InputNotText, with the offset of its first bad byte, and text that is empty after
// its byte-order mark is FileProblem::InputEmpty; nothing is written for either. Throws
// FileError; on any failure or cancel the output is discarded.
TransferResult EncryptTransfer(FileInput& input, FileOutput& output, StreamEncryptor& encryptor,
                               TransferObserver* observer = nullptr, EncryptionForms forms = {},
                               CommitStep step = CommitStep::Now);

// Decrypts all of input into output and commits it (unless step is Later). A binary block shorter
// than a block is FileProblem::InputTooShort (or InputEmpty), and nothing is written. An armored
// one may have text before and after it; it must carry data (InputTooShort) and, when asked, pass
// the block check (NotABlock); damaged armor is an error of ArmorProblemCategory() with the line it
// was found on. All of these are found before anything is written, except damage after the first
// line of Base64, which is found as the text arrives: an output written to directly then holds
// the beginning of the data (FileOutput::bytesWritten() says how much). Throws FileError.
TransferResult DecryptTransfer(FileInput& input, FileOutput& output, StreamDecryptor& decryptor,
                               TransferObserver* observer = nullptr, DecryptionForms forms = {},
                               CommitStep step = CommitStep::Now);

}  // namespace kestrune
