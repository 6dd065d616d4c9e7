#pragma once

// The text encoding of key texts and of the window's boxes: code page 936 as Windows defines it
// (GBK with Windows' own private-use characters, 0x80 for the euro sign and 0xFF for U+F8F5),
// which is what the blocks this program exchanges were made with. A character that Windows' table
// lacks takes a four-byte GB18030 form, so that nothing typed is lost, and decoding reads both
// forms back. Every Unicode scalar value has exactly one form (see code_page_936.h), so every
// valid text survives a round trip.
//
// Both directions take time linear in their input. The codec (text_codec.cpp and
// code_page_936.cpp) needs nothing beyond the C++ standard library, so that a WebAssembly build
// compiles the same codec as the window and the tool.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The code-page bytes of a UTF-8 text, without terminator. Each invalid UTF-8 sequence (each
// maximal part of one, as Unicode recommends) encodes as one replacement character's form and
// takes nothing from the characters around it.
[[nodiscard]] std::vector<std::uint8_t> TextToBytes(std::string_view utf8);

// The same, as the key text the cipher takes.
[[nodiscard]] std::string KeyTextFromUtf8(std::string_view utf8);

// The key text of KeyTextFromUtf8, and how many replacement characters the codec had to write
// for invalid UTF-8. A U+FFFD in the text itself does not count.
struct EncodedText {
    std::string bytes;
    std::size_t replacements = 0;
};
[[nodiscard]] EncodedText EncodeUtf8Text(std::string_view utf8);

// The text (UTF-8) of the bytes before the first zero byte, or of all bytes when there is none.
// Byte sequences that make no character become U+FFFD; any input is safe.
[[nodiscard]] std::string BytesToText(std::span<const std::uint8_t> bytes);

}  // namespace kestrune
