#pragma once

// Base64 with the standard alphabet and '=' padding (RFC 4648, section 4). Decoding is strict:
// no whitespace, no line breaks, no missing or extra padding, and the bits that padding leaves
// over must be zero, so that every byte sequence has exactly one text and the other way round.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

enum class Base64Error {
    None,
    BadCharacter,    // a character outside the alphabet, or '=' before the end
    BadPadding,      // the length is not a multiple of 4, or the padding is malformed
    NonZeroPadBits,  // the last character carries bits that no byte uses
};

// The value (0 to 63) of each Base64 character, and 0xFF for every other byte: for readers that
// decode Base64 as it streams.
[[nodiscard]] const std::array<std::uint8_t, 256>& Base64DecodeTable();

// Appends the Base64 text of bytes (4 characters for every 3 bytes, padded) to out.
void AppendBase64(std::span<const std::uint8_t> bytes, std::string& out);

[[nodiscard]] std::string EncodeBase64(std::span<const std::uint8_t> bytes);

// Decodes text and appends the bytes to out. On any error out is left as it was; the empty text
// decodes to no bytes.
[[nodiscard]] Base64Error AppendDecodedBase64(std::string_view text,
                                              std::vector<std::uint8_t>& out);

}  // namespace kestrune
