#pragma once

// The text encoding of key texts and of the window's boxes: code page 936 as Windows defines it
// (GBK, with 0x80 for the euro sign), which is what the blocks this program exchanges were made
// with. A character that has no place in code page 936 takes its four-byte GB18030 form, so that
// nothing typed is lost, and decoding reads both forms back.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The code-page bytes of a UTF-8 text, without terminator. Invalid UTF-8 sequences encode as the
// replacement character's form.
[[nodiscard]] std::vector<std::uint8_t> TextToBytes(std::string_view utf8);

// The same, as the key text the cipher takes.
[[nodiscard]] std::string KeyTextFromUtf8(std::string_view utf8);

// The text (UTF-8) of the bytes before the first zero byte, or of all bytes when there is none.
// Byte sequences that make no character become U+FFFD; any input is safe.
[[nodiscard]] std::string BytesToText(std::span<const std::uint8_t> bytes);

}  // namespace kestrune
