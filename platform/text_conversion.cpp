#include "platform/text_conversion.h"

#include <iconv.h>

#include <cerrno>

namespace kestrune {

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // The second byte's range, which rules out overlong forms, surrogates and values past
    // U+10FFFF; the later bytes are any continuation byte.
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

std::optional<std::size_t> FirstInvalidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            return i;
        }
        i += length;
    }
    return std::nullopt;
}

Utf8Conversion ConvertToUtf8(std::string_view bytes, const std::string& encoding) {
    Utf8Conversion result;
    // To iconv an empty name means the locale's encoding, which would make a key depend on the
    // environment the tool runs in.
    if (encoding.empty()) {
        result.status = Utf8Conversion::Status::UnknownEncoding;
        return result;
    }
    const iconv_t converter = iconv_open("UTF-8", encoding.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        result.status = Utf8Conversion::Status::UnknownEncoding;
        return result;
    }
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[4096];
    const auto convertInto = [&](char** input, std::size_t* left) {
        for (;;) {
            char* out = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t rc = iconv(converter, input, left, &out, &outLeft);
            const int error = rc == static_cast<std::size_t>(-1) ? errno : 0;
            result.utf8.append(buffer, static_cast<std::size_t>(out - buffer));
            if (error != E2BIG) {
                return error;
            }
        }
    };
    // The call without input then writes what a stateful encoding (UTF-7, ISO-2022-JP) still
    // holds back.
    if (convertInto(&in, &inLeft) != 0 || convertInto(nullptr, nullptr) != 0) {
        result.status = Utf8Conversion::Status::InvalidInput;
        result.invalidOffset = bytes.size() - inLeft;
        result.utf8.clear();
    }
    iconv_close(converter);
    return result;
}

}  // namespace kestrune
