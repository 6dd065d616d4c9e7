#pragma once

// Text in other encodings, as key files may come: converting from any encoding the C library's
// iconv knows (GBK, CP936, GB18030, UTF-16, ISO-8859-1, ...) to UTF-8. Checking UTF-8 itself is
// in utf8_sequence.h.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune {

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
