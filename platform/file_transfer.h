#pragma once

// The file pipeline: an input, the cipher's stream, an output. Both front ends run every file
// command through here and keep only their own flow (dialogs, options) and their own words.

#include <cstdint>
#include <optional>
#include <string_view>

#include "cipher/block_seed.h"
#include "cipher/stream_cipher.h"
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

enum class TransferResult { Written, Cancelled };

// How a block is written: its bytes, or the armored text form (cipher/armor.h) for mail and chat.
enum class BlockForm { Binary, Armored };

// Checks that input has something to encrypt (FileProblem::InputEmpty otherwise). Reads only the
// first piece; call before drawing the seed, so that an empty input uses up no mask byte.
void ExpectSomethingToEncrypt(FileInput& input);

// Checks that input is long enough to be a block (FileProblem::InputEmpty or InputTooShort).
void ExpectBlockLength(FileInput& input);

// Encrypts all of input into output and commits it. Throws FileError; on any failure or cancel
// the output is discarded.
TransferResult EncryptTransfer(FileInput& input, FileOutput& output, StreamEncryptor& encryptor,
                               TransferObserver* observer = nullptr,
                               BlockForm form = BlockForm::Binary);

// Whether input holds an armored block: it starts with one (after optional whitespace), or it
// fails the block check and has a BEGIN line at the start of a line within its first 64 KiB (a
// pasted mail). A binary block never counts. Reads only the first bytes.
[[nodiscard]] bool StartsArmored(FileInput& input);

// Decrypts the armored block that input holds (text before and after it allowed) into output and
// commits it, streaming. The block must be long enough to carry data (FileProblem::InputTooShort)
// and, with checkHeader, pass the block check (FileProblem::NotABlock); damaged armor is an
// error of ArmorProblemCategory(). Both are found before anything is written, except damage after
// the first line of Base64, which is found as the text arrives: an output written to directly
// then has a beginning of the data, and the error says so. Throws FileError.
TransferResult DecryptArmoredTransfer(FileInput& input, FileOutput& output,
                                      StreamDecryptor& decryptor, bool checkHeader,
                                      TransferObserver* observer = nullptr);

// Decrypts all of input into output and commits it. An input shorter than a block is
// FileProblem::InputTooShort (or InputEmpty), and nothing is written. Throws FileError.
TransferResult DecryptTransfer(FileInput& input, FileOutput& output, StreamDecryptor& decryptor,
                               TransferObserver* observer = nullptr);

}  // namespace kestrune
