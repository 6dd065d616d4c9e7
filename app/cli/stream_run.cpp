#include "app/cli/stream_run.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/cli/failure.h"
#include "cipher/stream_cipher.h"
#include "platform/uptime.h"

namespace kestrune::cli {
namespace {

// Large enough that system calls cost little, small enough that the bytes read() copies in are
// still in the CPU's cache when the cipher passes over them and write() copies them out: with
// 1 MiB the tool ran at 1.37 x cat's time on a cached 512 MiB file, with 256 KiB at 1.11 x.
constexpr std::size_t kBufferSize = std::size_t{256} << 10;

class Buffer {
public:
    Buffer() : m_bytes(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize)) {}
    [[nodiscard]] std::span<std::uint8_t> all() { return {m_bytes.get(), kBufferSize}; }
    [[nodiscard]] std::span<std::uint8_t> first(std::size_t count) {
        return {m_bytes.get(), count};
    }

private:
    std::unique_ptr<std::uint8_t[]> m_bytes;
};

}  // namespace

void encryptStream(InputFile& input, OutputSink& output, std::string_view keyText) {
    Buffer buffer;
    std::size_t count = input.read(buffer.all());
    if (count == 0) {
        throw Failure(kExitFailure,
                      "nothing to encrypt: " + input.name() + " is empty; nothing was written");
    }
    // The seed is drawn only now that there is something to encrypt.
    StreamEncryptor encryptor(keyText, NextSystemSeed());
    output.write(encryptor.header());
    do {
        const std::span<std::uint8_t> chunk = buffer.first(count);
        encryptor.transform(chunk);
        output.write(chunk);
        count = input.read(buffer.all());
    } while (count > 0);
    output.finish();
}

void decryptStream(InputFile& input, OutputSink& output, std::string_view keyText) {
    Buffer buffer;
    StreamDecryptor decryptor(keyText);
    std::uint64_t total = 0;
    // The decryptor holds the header back until the first body byte, so nothing is written
    // unless the input is long enough to be a block.
    while (const std::size_t count = input.read(buffer.all())) {
        total += count;
        const std::span<std::uint8_t> data = decryptor.transform(buffer.first(count));
        if (!data.empty()) {
            output.write(data);
        }
    }
    if (!decryptor.hasBody()) {
        throw Failure(kExitFailure,
                      "cannot decrypt " + input.name() + ": it has " + std::to_string(total) +
                          " bytes, but a block has at least " + std::to_string(kMinimumBlockSize) +
                          "; nothing was written");
    }
    output.finish();
}

}  // namespace kestrune::cli
