#pragma once

// CRC-32 as zlib, PNG and Ethernet compute it (reflected polynomial 0xEDB88320, initial value and
// final XOR 0xFFFFFFFF): the check an armored block carries over its bytes.

#include <cstdint>
#include <span>

namespace kestrune {

// A CRC-32 computed over bytes that arrive in pieces.
class Crc32 {
public:
    void update(std::span<const std::uint8_t> bytes);
    // The CRC-32 of every byte given so far; that of no bytes is 0.
    [[nodiscard]] std::uint32_t value() const { return ~m_state; }

private:
    std::uint32_t m_state = 0xFFFFFFFFu;
};

[[nodiscard]] std::uint32_t Crc32Of(std::span<const std::uint8_t> bytes);

}  // namespace kestrune
