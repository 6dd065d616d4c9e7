#include "platform/file_transfer.h"

#include <algorithm>
#include <memory>

namespace kestrune {
namespace {

constexpr std::size_t kBufferSize = kTransferChunkSize;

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
template <typename Transform>
TransferResult runTransfer(FileInput& input, FileOutput& output, TransferObserver* observer,
                           Transform transform) {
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
                               TransferObserver* observer) {
    // Nothing, not even the header, may reach an output written to directly for an empty input.
    ExpectSomethingToEncrypt(input);
    output.write(encryptor.header());
    return runTransfer(input, output, observer,
                       [&](std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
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

}  // namespace kestrune
