/*
 * Runs one file through the cipher. EncryptTransfer and DecryptTransfer each build a take step and
 * a finish step, then hand them to runTransfer. That loop feeds the input in buffer-sized parts,
 * tells the observer of each part, and then commits the output or leaves it for later. Encryption
 * passes text through a TextFormEncoder before the cipher and may wrap the cipher's bytes in
 * armor. Decryption feeds the input to a BlockReader, which hands block bytes to the decryptor,
 * and may turn decrypted data back through a TextFormDecoder. A DiscardUnlessCommitted guard
 * discards the output on a throw or a cancel.
 */
#include "command/file_transfer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/block_header.h"
#include "command/armor_problem.h"
#include "text/text_form.h"

namespace kestrune {
namespace {

constexpr std::size_t kBufferSize = kTransferChunkSize;

class Buffer {
public:
    // The storage is left uninitialised, since every byte is written by the cipher before it is
    // read.
    Buffer() : m_bytes(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize)) {}
    [[nodiscard]] std::span<std::uint8_t> first(std::size_t count) {
        // Clamped to the buffer's size, so callers with longer data loop and take it a buffer at a
        // time.
        return {m_bytes.get(), std::min(count, kBufferSize)};
    }

private:
    std::unique_ptr<std::uint8_t[]> m_bytes;
};

// Discards the output unless the transfer got as far as committing it.
class DiscardUnlessCommitted {
public:
    explicit DiscardUnlessCommitted(FileOutput& output) : m_output(output) {}
    // Runs both when an exception unwinds and on the cancel return, each before commit() was
    // reached.
    ~DiscardUnlessCommitted() {
        if (!m_committed) {
            m_output.discard();
        }
    }
    DiscardUnlessCommitted(const DiscardUnlessCommitted&) = delete;
    DiscardUnlessCommitted& operator=(const DiscardUnlessCommitted&) = delete;
    // With Later the guard still counts as committed, so the complete output survives for its
    // caller to commit.
    void commit(CommitStep step) {
        if (step == CommitStep::Now) {
            m_output.commit();
        }
        m_committed = true;
    }

private:
    FileOutput& m_output;
    bool m_committed = false;
};

[[noreturn]] void failInput(const FileInput& input, std::error_code reason) {
    throw FileError(FileRole::Input, input.path(), reason);
}

[[noreturn]] void failInput(const FileInput& input, FileProblem problem) {
    failInput(input, make_error_code(problem));
}

// The one loop of every transfer: each piece of input, in parts of at most a buffer, goes to
// take; the observer hears of each part and may stop the transfer. Then finish, the flush and
// the commit (when step is Now).
template <typename Take, typename Finish>
TransferResult runTransfer(FileInput& input, FileOutput& output, TransferObserver* observer,
                           CommitStep step, Take take, Finish finish) {
    DiscardUnlessCommitted guard(output);
    // May be empty for a stream of unknown length; the observer then gets no total.
    const std::optional<std::uint64_t> total = input.size();
    std::uint64_t done = 0;
    // An empty piece ends the input; a piece may be larger than the buffer, so the inner loop
    // splits it.
    for (std::span<const std::uint8_t> piece = input.next(); !piece.empty(); piece = input.next()) {
        while (!piece.empty()) {
            const std::span<const std::uint8_t> part =
                piece.first(std::min(piece.size(), kBufferSize));
            take(part);
            piece = piece.subspan(part.size());
            done += part.size();
            // A cancel returns before finish, so nothing more is written and the guard discards
            // the output.
            if (observer && !observer->advance(done, total)) {
                return TransferResult::Cancelled;
            }
        }
    }
    // finish may throw (a bad text ending, damaged armor), which happens before any commit, so the
    // output is discarded.
    finish();
    // With Later no flush happens here, so the observer is told only when committing now.
    if (observer && step == CommitStep::Now) {
        observer->flushing();
    }
    guard.commit(step);
    return TransferResult::Written;
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

TransferObserver::~TransferObserver() = default;

void ExpectSomethingToEncrypt(FileInput& input) {
    // An empty head means the input holds no byte at all.
    if (input.head(1).empty()) {
        failInput(input, FileProblem::InputEmpty);
    }
}

void ExpectBlockLength(FileInput& input) {
    // A head shorter than asked for means the whole input is that short: zero bytes is empty, and
    // anything below the minimum is too short.
    const std::size_t length = input.head(kMinimumBlockSize).size();
    if (length == 0) {
        failInput(input, FileProblem::InputEmpty);
    }
    if (length < kMinimumBlockSize) {
        failInput(input, FileProblem::InputTooShort);
    }
}

TransferResult EncryptTransfer(FileInput& input, FileOutput& output, StreamEncryptor& encryptor,
                               TransferObserver* observer, EncryptionForms forms, CommitStep step) {
    // Nothing, not even the header, may reach an output written to directly for an empty input.
    ExpectSomethingToEncrypt(input);
    std::optional<ArmorEncoder> armor;
    if (forms.block == BlockForm::Armored) {
        armor.emplace();
    }
    std::optional<TextFormEncoder> text;
    if (forms.data == DataForm::Text) {
        text.emplace();
    }
    std::string armorText;
    // Without armor the bytes go straight to output. With armor each chunk is encoded into
    // armorText, written, and the string cleared for the next chunk.
    const auto emit = [&](std::span<const std::uint8_t> bytes) {
        if (!armor) {
            output.write(bytes);
            return;
        }
        armor->add(bytes, armorText);
        output.write(bytesOf(armorText));
        armorText.clear();
    };
    Buffer buffer;
    // The header is written only with the first non-empty data. So a text whose conversion yields
    // nothing writes no header, and the finish step then refuses it as empty.
    bool headerWritten = false;
    const auto encrypt = [&](std::span<const std::uint8_t> data) {
        if (!data.empty() && !headerWritten) {
            emit(encryptor.header());
            headerWritten = true;
        }
        while (!data.empty()) {
            const std::span<std::uint8_t> out = buffer.first(data.size());
            // out is at most a buffer long, so data longer than that is transformed in chunks of
            // kBufferSize.
            encryptor.transform(data.first(out.size()), out);
            emit(out);
            data = data.subspan(out.size());
        }
    };
    std::vector<std::uint8_t> converted;
    // The offset comes from the text encoder and is attached with atByte, so the error names the
    // first bad byte.
    const auto failNotText = [&](std::uint64_t offset) {
        throw FileError(FileRole::Input, input.path(), make_error_code(FileProblem::InputNotText))
            .atByte(offset);
    };
    return runTransfer(
        input, output, observer, step,
        [&](std::span<const std::uint8_t> part) {
            if (!text) {
                encrypt(part);
                return;
            }
            // Cleared first, so only this part's converted bytes reach encrypt.
            converted.clear();
            if (const auto bad = text->add(part, converted)) {
                failNotText(*bad);
            }
            encrypt(converted);
        },
        [&] {
            // The encoder's finish gives what it still held back, and it may fail on a bad ending,
            // like add above.
            if (text) {
                converted.clear();
                if (const auto bad = text->finish(converted)) {
                    failNotText(*bad);
                }
                encrypt(converted);
            }
            if (!headerWritten) {
                failInput(input, FileProblem::InputEmpty);  // a text of nothing but a BOM
            }
            // The armor's closing text goes out last, after every encrypted byte.
            if (armor) {
                armor->finish(armorText);
                output.write(bytesOf(armorText));
            }
        });
}

TransferResult DecryptTransfer(FileInput& input, FileOutput& output, StreamDecryptor& decryptor,
                               TransferObserver* observer, DecryptionForms forms, CommitStep step) {
    // Only the binary form is checked up front; with checkHeader false (forced) the length is
    // still required but the header check is skipped.
    if (forms.block == BlockForm::Binary) {
        // Checked first from the input's head so that nothing reaches an output written to
        // directly; the reader below holds the header back in any case.
        ExpectBlockLength(input);
        if (forms.checkHeader && !ReadBlockHeader(input.head(kHeaderSize))) {
            failInput(input, FileProblem::NotABlock);
        }
    }
    std::optional<TextFormDecoder> text;
    if (forms.data == DataForm::Text) {
        text.emplace();
    }

    std::vector<std::uint8_t> converted;
    const auto emit = [&](std::span<const std::uint8_t> data) {
        if (!text) {
            output.write(data);
            return;
        }
        converted.clear();
        text->add(data, converted);
        output.write(converted);
    };
    Buffer buffer;
    BlockReader reader(forms.block, forms.checkHeader, [&](std::span<const std::uint8_t> block) {
        while (!block.empty()) {
            const std::span<std::uint8_t> out = buffer.first(block.size());
            // The decryptor may return fewer bytes than it was given, or none, so only non-empty
            // data is emitted.
            const std::span<const std::uint8_t> data =
                decryptor.transform(block.first(out.size()), out);
            if (!data.empty()) {
                emit(data);
            }
            block = block.subspan(out.size());
        }
    });
    // Any problem other than None throws, and ThrowBlockProblem takes its details from the reader.
    const auto check = [&](BlockProblem problem) {
        if (problem != BlockProblem::None) {
            ThrowBlockProblem(reader, input.path());
        }
    };

    const TransferResult result = runTransfer(
        input, output, observer, step,
        [&](std::span<const std::uint8_t> part) { check(reader.add(part)); },
        [&] {
            check(reader.finish());
            // The decoder's last bytes are written after the reader's finish, so they come after
            // all other decrypted data.
            if (text) {
                converted.clear();
                text->finish(converted);
                output.write(converted);
            }
        });
    // Only a written result read as armor can be unchecked; a cancel stays Cancelled.
    if (result == TransferResult::Written && reader.form() == BlockForm::Armored &&
        !reader.armorChecked()) {
        return TransferResult::WrittenUnchecked;
    }
    return result;
}

}  // namespace kestrune
