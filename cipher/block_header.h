#pragma once

// What a block's 8-byte header tells without the key. Every block the encryptor writes has
// lock word XOR stamp = NOT mask on 32 bits, so the upper three bytes of that value are 0xFF and
// its low byte, complemented, is the mask byte (2..255). Random bytes pass this by chance about
// once in 16 million, which makes it a useful check before decrypting something that may not be
// a block at all. Decryption itself never needs it: any 9 bytes or more decrypt.

#include <cstdint>
#include <optional>
#include <span>

#include "cipher/dynamic_cipher.h"

namespace kestrune {

struct BlockHeader {
    std::uint8_t mask = 0;     // the mask byte c, 2..255
    std::uint32_t uptime = 0;  // the encrypting machine's uptime in milliseconds, modulo 2^32
};

// The header facts of the first 8 bytes, or nothing when they cannot have been written by the
// encryptor (or there are fewer than 8 bytes).
[[nodiscard]] std::optional<BlockHeader> ReadBlockHeader(std::span<const std::uint8_t> bytes);

}  // namespace kestrune
