/*
 * Writes and reads the 8-byte block header. The mask byte is spread over a word and XORed into the
 * uptime to make the stamp, and the lock word is built so that lock word XOR stamp is NOT mask.
 * Decoding undoes this for any 8 bytes, and ReadBlockHeader keeps only the headers that pass the
 * check.
 */
#include "cipher/block_header.h"

namespace kestrune {
namespace {

std::uint32_t littleEndian32(std::span<const std::uint8_t, 4> bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

void storeLittleEndian32(std::uint32_t value, std::span<std::uint8_t, 4> out) {
    for (std::size_t i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace

std::array<std::uint8_t, kHeaderSize> EncodeBlockHeader(BlockSeed seed) {
    // Multiplying by 0x01010101 copies the byte into all four: mask 0x2A gives 0x2A2A2A2A.
    const std::uint32_t maskWord = std::uint32_t{seed.mask} * 0x01010101u;
    const std::uint32_t stamp = seed.uptime ^ maskWord;
    const std::uint32_t lockWord = ~std::uint32_t{seed.mask} ^ stamp;
    std::array<std::uint8_t, kHeaderSize> header{};
    const std::span<std::uint8_t, kHeaderSize> bytes(header);
    storeLittleEndian32(lockWord, bytes.first<4>());
    storeLittleEndian32(stamp, bytes.last<4>());
    return header;
}

HeaderFields DecodeBlockHeader(std::span<const std::uint8_t, kHeaderSize> header) {
    const std::uint32_t notMask =
        littleEndian32(header.first<4>()) ^ littleEndian32(header.last<4>());
    HeaderFields fields;
    // For a block from the encryptor this is its mask byte; for any other 8 bytes it is some
    // value all the same, and the body decrypts to whatever that gives.
    fields.mask = static_cast<std::uint8_t>(~notMask & 0xFFu);
    for (std::size_t i = 0; i < 4; ++i) {
        fields.stamp[i] = header[4 + i];
        // XOR undoes itself, so taking the mask out of each stamp byte gives back the uptime's
        // little-endian bytes.
        fields.timeBytes[i] = static_cast<std::uint8_t>(header[4 + i] ^ fields.mask);
    }
    // A mask below 2 is refused, since the encryptor never draws one.
    fields.wellFormed = (notMask & 0xFFFFFF00u) == 0xFFFFFF00u && fields.mask >= 2;
    return fields;
}

std::optional<BlockHeader> ReadBlockHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) {
        return std::nullopt;
    }
    const HeaderFields fields = DecodeBlockHeader(bytes.first<kHeaderSize>());
    if (!fields.wellFormed) {
        return std::nullopt;
    }
    return BlockHeader{fields.mask, littleEndian32(fields.timeBytes)};
}

}  // namespace kestrune
