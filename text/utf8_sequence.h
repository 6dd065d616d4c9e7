#pragma once

// Reading UTF-8 one sequence at a time: the one place that says what well-formed UTF-8 is. The
// text codec decodes with it; the checks of key files, file names and text input use the two
// validating functions below it.

#include <cstddef>
#include <optional>
#include <string_view>

namespace kestrune {

// One step through UTF-8: a well-formed character, or the maximal part of an ill-formed
// sequence (at least one byte, never more than a well-formed sequence could have used), which
// stands for one replacement character.
struct Utf8Sequence {
    char32_t codePoint = 0;  // when valid
    std::size_t length = 1;
    bool valid = false;
};

// The sequence that starts at text[at] (at < text.size()). The well-formed sequences are those
// of the Unicode standard (table 3-7): the second byte's range depends on the lead byte, which
// excludes overlong forms, surrogates and values past U+10FFFF. Inline: the text codec calls it
// for every character that is not ASCII.
[[nodiscard]] inline Utf8Sequence ReadUtf8Sequence(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t trailing = 0;
    char32_t codePoint = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        codePoint = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        codePoint = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return {};
    }
    for (std::size_t i = 1; i <= trailing; ++i) {
        if (at + i >= text.size() || byte(at + i) < low || byte(at + i) > high) {
            return {0, i, false};
        }
        codePoint = codePoint << 6 | (byte(at + i) & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    return {codePoint, trailing + 1, true};
}

// The length of the well-formed UTF-8 sequence that starts at text[at] (at < text.size()), or 0
// when the bytes there are not one: an overlong form, a surrogate, a value past U+10FFFF, a stray
// continuation byte or a sequence cut short.
[[nodiscard]] inline std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const Utf8Sequence sequence = ReadUtf8Sequence(text, at);
    return sequence.valid ? sequence.length : 0;
}

// The offset of the first byte that is not part of a well-formed UTF-8 sequence, or nothing when
// all of text is well-formed. Overlong forms, surrogates and values past U+10FFFF are not
// well-formed; an empty text is.
[[nodiscard]] inline std::optional<std::size_t> FirstInvalidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            return i;
        }
        i += length;
    }
    return std::nullopt;
}

}  // namespace kestrune
