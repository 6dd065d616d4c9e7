// Encryption of arbitrary data: streamed in pieces it equals the whole-buffer block and the
// reference, and the block decrypts back to the data.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cipher/dynamic_cipher.h"
#include "cipher/stream_cipher.h"
#include "reference_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 7) {
        return 0;
    }
    // Bytes 0-3: uptime; 4: mask; 5: key length; 6: piece size; then the key, then the data.
    std::uint32_t uptime = 0;
    std::memcpy(&uptime, data, sizeof uptime);
    const kestrune::BlockSeed seed{uptime, static_cast<std::uint8_t>(data[4] % 254 + 2)};
    const std::size_t keyLength = std::min<std::size_t>(data[5] % 64, size - 7);
    const std::size_t pieceSize = data[6] % 32 + 1;
    const std::string key(reinterpret_cast<const char*>(data + 7), keyLength);
    const std::vector<std::uint8_t> plain(data + 7 + keyLength, data + size);

    const kestrune::Bytes block = kestrune::DynamicEncrypt(plain, key, [&] { return seed; });
    if (block != kestrune::reference::encrypt(plain, key, seed.uptime, seed.mask)) {
        std::abort();
    }
    if (kestrune::DynamicDecrypt(block, key) != plain) {
        std::abort();
    }
    if (plain.empty()) {
        return 0;
    }

    kestrune::StreamEncryptor encryptor(key, seed);
    kestrune::Bytes streamed(encryptor.header().begin(), encryptor.header().end());
    std::vector<std::uint8_t> copy = plain;
    for (std::size_t at = 0; at < copy.size(); at += pieceSize) {
        const std::size_t length = std::min(pieceSize, copy.size() - at);
        const auto piece = std::span(copy).subspan(at, length);
        encryptor.transform(piece);
        streamed.insert(streamed.end(), piece.begin(), piece.end());
    }
    if (streamed != block) {
        std::abort();
    }
    return 0;
}
