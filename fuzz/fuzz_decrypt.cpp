// Decryption of arbitrary bytes under arbitrary keys: must never misbehave, must equal the
// byte-by-byte reference, and must give the same bytes when the block arrives in pieces.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cipher/dynamic_cipher.h"
#include "cipher/stream_cipher.h"
#include "reference_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // Byte 0: key length; byte 1: piece size for the streaming pass; then the key, then the block.
    const std::size_t keyLength = std::min<std::size_t>(data[0] % 64, size - 2);
    const std::size_t pieceSize = data[1] % 16 + 1;
    const std::string key(reinterpret_cast<const char*>(data + 2), keyLength);
    const std::vector<std::uint8_t> block(data + 2 + keyLength, data + size);

    const kestrune::Bytes whole = kestrune::DynamicDecrypt(block, key);
    if (whole != kestrune::reference::decrypt(block, key)) {
        std::abort();
    }

    kestrune::StreamDecryptor decryptor(key);
    std::vector<std::uint8_t> copy = block;
    kestrune::Bytes streamed;
    for (std::size_t at = 0; at < copy.size(); at += pieceSize) {
        const std::size_t length = std::min(pieceSize, copy.size() - at);
        const auto plain = decryptor.transform(std::span(copy).subspan(at, length));
        streamed.insert(streamed.end(), plain.begin(), plain.end());
    }
    if (streamed != whole || decryptor.hasBody() != !whole.empty()) {
        std::abort();
    }
    return 0;
}
