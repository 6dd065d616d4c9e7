#include "cipher/block_header.h"

namespace kestrune {
namespace {

std::uint32_t littleEndian32(std::span<const std::uint8_t> bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

}  // namespace

std::optional<BlockHeader> ReadBlockHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) {
        return std::nullopt;
    }
    const std::uint32_t lockWord = littleEndian32(bytes.first(4));
    const std::uint32_t stamp = littleEndian32(bytes.subspan(4, 4));
    const std::uint32_t notMask = lockWord ^ stamp;
    if ((notMask & 0xFFFFFF00u) != 0xFFFFFF00u) {
        return std::nullopt;
    }
    const auto mask = static_cast<std::uint8_t>(~notMask & 0xFFu);
    if (mask < 2) {
        return std::nullopt;
    }
    const std::uint32_t maskWord = std::uint32_t{mask} * 0x01010101u;
    return BlockHeader{mask, stamp ^ maskWord};
}

}  // namespace kestrune
