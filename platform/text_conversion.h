#pragma once

// Text in other encodings, as key files may come: checking UTF-8, and converting from any
// encoding the C library's iconv knows (GBK, CP936, GB18030, UTF-16, ISO-8859-1, ...) to UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The length of the well-formed UTF-8 sequence that starts at text[at] (at < text.size()), or 0
// when the bytes there are not one: an overlong form, a surrogate, a value past U+10FFFF, a stray
// continuation byte or a sequence cut short.
[[nodiscard]] std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// The offset of the first byte that is not part of a well-formed UTF-8 sequence, or nothing when
// all of text is well-formed. Overlong forms, surrogates and values past U+10FFFF are not
// well-formed; an empty text is.
[[nodiscard]] std::optional<std::size_t> FirstInvalidUtf8(std::string_view text);

struct Utf8Conversion {
    enum class Status {
        Converted,        // utf8 holds the text
        UnknownEncoding,  // iconv has no such encoding name (or it is empty)
        InvalidInput,     // the bytes from invalidOffset on are not text in that encoding
    };
    Status status = Status::Converted;
    std::string utf8;
    std::size_t invalidOffset = 0;
};

// bytes, read as text in the encoding iconv calls encoding, as UTF-8. Never replaces or drops
// anything: a byte sequence that is not a character of that encoding (or is cut off at the
// end) makes the whole conversion InvalidInput.
[[nodiscard]] Utf8Conversion ConvertToUtf8(std::string_view bytes, const std::string& encoding);

}  // namespace kestrune
