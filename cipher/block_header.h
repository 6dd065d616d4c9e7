#pragma once

// The block's 8-byte header, written and read in this one place: the lock word (bytes 0..3,
// little-endian) and the stamp (bytes 4..7). The stamp is the encrypting machine's uptime in
// milliseconds (the time bytes, little-endian) XORed with the mask byte c, and the lock word is
// NOT c XOR the stamp, so that lock word XOR stamp = NOT c on 32 bits: the upper three bytes of
// that value are 0xFF and its low byte, complemented, is the mask byte (2..255). Random bytes pass
// this by chance about once in 16 million, which makes it a useful check before decrypting
// something that may not be a block at all. Decryption itself never needs it: any 9 bytes or more
// decrypt.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "cipher/block_seed.h"
#include "cipher/dynamic_cipher.h"

namespace kestrune {

// The fields the cipher takes from a header, read back from any 8 bytes.
struct HeaderFields {
    std::array<std::uint8_t, 4> stamp{};      // bytes 4..7 as they are
    std::array<std::uint8_t, 4> timeBytes{};  // the stamp with the mask byte taken out
    std::uint8_t mask = 0;                    // the low byte of NOT (lock word XOR stamp)
    // The other three bytes of lock word XOR stamp are 0xFF and the mask byte is 2 or more, as in
    // every header the encryptor writes.
    bool wellFormed = false;
};

// The header the encryptor writes for seed.
[[nodiscard]] std::array<std::uint8_t, kHeaderSize> EncodeBlockHeader(BlockSeed seed);

// The fields of header, whatever its bytes: decryption reads any 8 bytes this way.
[[nodiscard]] HeaderFields DecodeBlockHeader(std::span<const std::uint8_t, kHeaderSize> header);

struct BlockHeader {
    std::uint8_t mask = 0;     // the mask byte c, 2..255
    std::uint32_t uptime = 0;  // the encrypting machine's uptime in milliseconds, modulo 2^32
};

// The header facts of the first 8 bytes, or nothing when they cannot have been written by the
// encryptor (or there are fewer than 8 bytes).
[[nodiscard]] std::optional<BlockHeader> ReadBlockHeader(std::span<const std::uint8_t> bytes);

}  // namespace kestrune
