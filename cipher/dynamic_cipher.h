#pragma once

// The dynamic block cipher. A block is an 8-byte header (lock word, stamp) followed by the data,
// each data byte XORed with a stream derived from the key text, the uptime and the mask byte:
//
//   offset 0  4 bytes  lock word  (NOT mask) XOR stamp, little-endian 32-bit
//   offset 4  4 bytes  stamp      uptime bytes (little-endian) each XORed with the mask byte
//   offset 8  m bytes  body
//
// There is no magic number, version, length or integrity check: a wrong key or a damaged block
// decrypts, without complaint, to wrong bytes of the same length.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "cipher/block_seed.h"
#include "cipher/mask_generator.h"

namespace kestrune {

using Bytes = std::vector<std::uint8_t>;

// Used whenever a caller passes an empty key text (a key of spaces is not empty).
inline constexpr std::string_view DefaultKeyText =
    "pkvwmzqhrtldnxjbsgyfceouai8361950274%=~(^;!-:)+$?&,";

inline constexpr std::size_t kHeaderSize = 8;
// The shortest block that carries data; anything shorter decrypts to nothing.
inline constexpr std::size_t kMinimumBlockSize = kHeaderSize + 1;

// The key text as the cipher uses it: keyText itself, or DefaultKeyText when keyText is empty.
// Key texts are in the code page of the blocks (GBK); text/text_codec converts typed text.
[[nodiscard]] std::string_view EffectiveKeyText(std::string_view keyText);

// Returns the block for data under keyText, 8 bytes longer than data, or an empty result when
// data is empty. Calls seeds() exactly once, and only when data is not empty.
[[nodiscard]] Bytes DynamicEncrypt(std::span<const std::uint8_t> data, std::string_view keyText,
                                   const SeedSource& seeds);

// Returns the data carried by block (8 bytes shorter), or an empty result when block has fewer
// than kMinimumBlockSize bytes.
[[nodiscard]] Bytes DynamicDecrypt(std::span<const std::uint8_t> block, std::string_view keyText);

}  // namespace kestrune
