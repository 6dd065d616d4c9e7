#include "platform/file_transfer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/armor.h"
#include "cipher/block_header.h"

namespace kestrune {
namespace {

constexpr std::size_t kBufferSize = kTransferChunkSize;
// How far into an input an armored block's BEGIN line is looked for: a mail's worth of text.
constexpr std::size_t kArmorSearchLength = std::size_t{64} << 10;

class Buffer {
public:
    Buffer() : m_bytes(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize)) {}
    [[nodiscard]] std::span<std::uint8_t> first(std::size_t count) {
        return {m_bytes.get(), std::min(count, kBufferSize)};
    }

private:
    std::unique_ptr<std::uint8_t[]> m_bytes;
};

// Discards the output unless the transfer got as far as committing it.
class DiscardUnlessCommitted {
public:
    explicit DiscardUnlessCommitted(FileOutput& output) : m_output(output) {}
    ~DiscardUnlessCommitted() {
        if (!m_committed) {
            m_output.discard();
        }
    }
    DiscardUnlessCommitted(const DiscardUnlessCommitted&) = delete;
    DiscardUnlessCommitted& operator=(const DiscardUnlessCommitted&) = delete;
    void commit() {
        m_output.commit();
        m_committed = true;
    }

private:
    FileOutput& m_output;
    bool m_committed = false;
};

[[noreturn]] void failInput(const FileInput& input, FileProblem problem) {
    throw FileError(FileRole::Input, input.path(), make_error_code(problem));
}

// Runs every piece of input through transform (which writes into its second argument and returns
// the bytes to write) into output, then commits.
template <typename Transform, typename Finish = void (*)()>
TransferResult runTransfer(
    FileInput& input, FileOutput& output, TransferObserver* observer, Transform transform,
    Finish finish = [] {}) {
    DiscardUnlessCommitted guard(output);
    Buffer buffer;
    const std::optional<std::uint64_t> total = input.size();
    std::uint64_t done = 0;
    for (std::span<const std::uint8_t> piece = input.next(); !piece.empty(); piece = input.next()) {
        while (!piece.empty()) {
            const std::span<std::uint8_t> out = buffer.first(piece.size());
            const std::span<const std::uint8_t> result = transform(piece.first(out.size()), out);
            if (!result.empty()) {
                output.write(result);
            }
            piece = piece.subspan(out.size());
            done += out.size();
            if (observer && !observer->advance(done, total)) {
                return TransferResult::Cancelled;
            }
        }
    }
    finish();
    if (observer) {
        observer->flushing();
    }
    guard.commit();
    return TransferResult::Written;
}

}  // namespace

TransferObserver::~TransferObserver() = default;

void ExpectSomethingToEncrypt(FileInput& input) {
    if (input.head(1).empty()) {
        failInput(input, FileProblem::InputEmpty);
    }
}

void ExpectBlockLength(FileInput& input) {
    const std::size_t length = input.head(kMinimumBlockSize).size();
    if (length == 0) {
        failInput(input, FileProblem::InputEmpty);
    }
    if (length < kMinimumBlockSize) {
        failInput(input, FileProblem::InputTooShort);
    }
}

TransferResult EncryptTransfer(FileInput& input, FileOutput& output, StreamEncryptor& encryptor,
                               TransferObserver* observer, BlockForm form) {
    // Nothing, not even the header, may reach an output written to directly for an empty input.
    ExpectSomethingToEncrypt(input);
    // Nor before the input has given its first piece: reading can still fail where the first
    // bytes could be read (a file that cannot be mapped, say).
    bool headerWritten = false;
    if (form == BlockForm::Armored) {
        ArmorEncoder armor;
        std::string text;
        const auto writeText = [&] {
            output.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
            text.clear();
        };
        const TransferResult result = runTransfer(
            input, output, observer,
            [&](std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
                if (!headerWritten) {
                    armor.add(encryptor.header(), text);
                    headerWritten = true;
                }
                encryptor.transform(in, out);
                armor.add(out, text);
                writeText();
                return std::span<const std::uint8_t>();
            },
            [&] {
                armor.finish(text);
                writeText();
            });
        return result;
    }
    return runTransfer(input, output, observer,
                       [&](std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
                           if (!headerWritten) {
                               output.write(encryptor.header());
                               headerWritten = true;
                           }
                           encryptor.transform(in, out);
                           return std::span<const std::uint8_t>(out);
                       });
}

TransferResult DecryptTransfer(FileInput& input, FileOutput& output, StreamDecryptor& decryptor,
                               TransferObserver* observer) {
    // Checked first so that nothing reaches an output written to directly; the decryptor holds
    // the header back in any case.
    ExpectBlockLength(input);
    return runTransfer(input, output, observer,
                       [&](std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
                           return std::span<const std::uint8_t>(decryptor.transform(in, out));
                       });
}

bool StartsArmored(FileInput& input) {
    const std::span<const std::uint8_t> head = input.head(kArmorSearchLength);
    if (LooksArmored(head)) {
        return true;
    }
    // A pasted mail: text, then the block. A binary block passes the block check, so a BEGIN line
    // that happens to stand in its body cannot take it for text.
    if (ReadBlockHeader(head)) {
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    for (std::size_t at = text.find(kArmorBeginLine); at != std::string_view::npos;
         at = text.find(kArmorBeginLine, at + 1)) {
        if (at > 0 && text[at - 1] == '\n') {
            return true;
        }
    }
    return false;
}

TransferResult DecryptArmoredTransfer(FileInput& input, FileOutput& output,
                                      StreamDecryptor& decryptor, bool checkHeader,
                                      TransferObserver* observer) {
    DiscardUnlessCommitted guard(output);
    const auto fail = [&](std::error_code reason) {
        throw FileError(FileRole::Input, input.path(), reason);
    };
    const auto armorFailure = [&](ArmorError error) {
        fail({static_cast<int>(error), ArmorProblemCategory()});
    };
    ArmorDecoder armor;
    std::vector<std::uint8_t> decoded;
    // The first bytes of the block wait here until there are enough for the checks.
    std::vector<std::uint8_t> held;
    bool checked = false;
    const auto pass = [&](bool atEnd) {
        if (!checked) {
            held.insert(held.end(), decoded.begin(), decoded.end());
            decoded.clear();
            if (held.size() < kMinimumBlockSize && !atEnd) {
                return;
            }
            if (held.size() < kMinimumBlockSize) {
                fail(make_error_code(FileProblem::InputTooShort));
            }
            if (checkHeader && !ReadBlockHeader(held)) {
                fail(make_error_code(FileProblem::NotABlock));
            }
            checked = true;
            decoded.swap(held);
        }
        const std::span<std::uint8_t> data = decryptor.transform(decoded);
        if (!data.empty()) {
            output.write(data);
        }
        decoded.clear();
    };
    const std::optional<std::uint64_t> total = input.size();
    std::uint64_t done = 0;
    for (std::span<const std::uint8_t> piece = input.next(); !piece.empty(); piece = input.next()) {
        while (!piece.empty()) {
            const std::span<const std::uint8_t> part =
                piece.first(std::min(piece.size(), kBufferSize));
            const std::string_view text(reinterpret_cast<const char*>(part.data()), part.size());
            if (const ArmorError error = armor.add(text, decoded); error != ArmorError::None) {
                armorFailure(error);
            }
            pass(false);
            piece = piece.subspan(part.size());
            done += part.size();
            if (observer && !observer->advance(done, total)) {
                return TransferResult::Cancelled;
            }
        }
    }
    if (const ArmorError error = armor.finish(decoded); error != ArmorError::None) {
        armorFailure(error);
    }
    pass(true);
    if (observer) {
        observer->flushing();
    }
    guard.commit();
    return TransferResult::Written;
}

}  // namespace kestrune
