#pragma once

// The window's text form for data that streams through a file command (the tool's --text): UTF-8
// text with LF line breaks outside, and inside the block the bytes the window's boxes give, code
// page 936 (text/text_codec.h) with CR LF line breaks. A text encrypted this way shows in the
// window as it was written, and a text the window encrypted comes out as ordinary UTF-8.
//
// Both directions take text in pieces cut anywhere, even inside a character or between the CR
// and the LF of a line break, and give the same bytes as converting the whole text at once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrune {

// UTF-8 text to the bytes a block carries. Every line break (LF, CR LF or a lone CR) becomes
// CR LF, as the window's boxes write it; a byte-order mark at the very start is dropped, as it
// marks the encoding and is no part of the text. Text that is not well-formed UTF-8 is refused,
// never replaced: add() returns the offset of the first bad byte in the whole text.
class TextFormEncoder {
public:
    // Appends the bytes of text's complete characters to out. Returns the offset (counted from
    // the start of the whole text) of the first byte that is not UTF-8, or nothing.
    [[nodiscard]] std::optional<std::uint64_t> add(std::span<const std::uint8_t> text,
                                                   std::vector<std::uint8_t>& out);
    // At the end of the text: a character cut off at the end is refused like any bad byte.
    [[nodiscard]] std::optional<std::uint64_t> finish(std::vector<std::uint8_t>& out);

private:
    std::string m_pending;       // the start of a character, or a CR whose LF may follow
    std::uint64_t m_offset = 0;  // of m_pending's first byte in the whole text
    bool m_started = false;
    bool m_afterCr = false;
};

// The bytes a block carries to UTF-8 text: CR LF and a lone CR become LF; byte sequences that
// make no character become U+FFFD, as the window shows them. Zero bytes, where the window's boxes
// would end the text, are kept as U+0000, so nothing after them is lost.
class TextFormDecoder {
public:
    void add(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);
    void finish(std::vector<std::uint8_t>& out);

private:
    void convert(std::span<const std::uint8_t> whole, std::vector<std::uint8_t>& out);

    std::vector<std::uint8_t> m_pending;  // a character cut off at the end of the last piece
    bool m_afterCr = false;
};

}  // namespace kestrune
