#include "platform/text_codec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

namespace kestrune {
namespace {

// glibc's CP936 is Windows' code page 936 (0x80 is the euro sign); its GB18030 supplies the
// four-byte forms of everything else.
constexpr const char* kCodePage = "CP936";
constexpr const char* kFallback = "GB18030";

class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " +
                                     to);
        }
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    struct Result {
        std::size_t consumed = 0;
        int error = 0;  // 0, EILSEQ or EINVAL
    };

    // Converts as much of in as it can, appending to out; stops at the first sequence it cannot
    // convert and says why.
    Result convert(std::string_view in, std::string& out) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char buffer[4096];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t rc = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
                return {in.size() - inLeft, errno};
            }
        }
        return {in.size(), 0};
    }

private:
    iconv_t m_cd;
};

// Length of the well-formed UTF-8 sequence at the start of s, or 0 when it is not one.
std::size_t utf8SequenceLength(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto continuation = [&](std::size_t i) {
        return i < s.size() && (byte(i) & 0xC0) == 0x80;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
        if (lead == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
        if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // beyond U+10FFFF
        return 4;
    }
    return 0;
}

bool isFourByteForm(std::string_view s) {
    const auto in = [&](std::size_t i, int low, int high) {
        return i < s.size() && static_cast<unsigned char>(s[i]) >= low &&
               static_cast<unsigned char>(s[i]) <= high;
    };
    return in(0, 0x81, 0xFE) && in(1, 0x30, 0x39) && in(2, 0x81, 0xFE) && in(3, 0x30, 0x39);
}

bool isTwoByteForm(std::string_view s) {
    const auto in = [&](std::size_t i, int low, int high) {
        return i < s.size() && static_cast<unsigned char>(s[i]) >= low &&
               static_cast<unsigned char>(s[i]) <= high;
    };
    return in(0, 0x81, 0xFE) && (in(1, 0x40, 0x7E) || in(1, 0x80, 0xFE));
}

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// glibc's single-table converters, CP936 among them, silently drop the Unicode tag characters
// U+E0000..U+E007F (F3 A0 80 80 .. F3 A0 81 BF); its GB18030 keeps them.
std::size_t findTagCharacter(std::string_view utf8) {
    for (std::size_t at = utf8.find('\xF3'); at != std::string_view::npos;
         at = utf8.find('\xF3', at + 1)) {
        if (at + 3 < utf8.size() && utf8[at + 1] == '\xA0' &&
            (utf8[at + 2] == '\x80' || utf8[at + 2] == '\x81')) {
            return at;
        }
    }
    return utf8.size();
}

std::string encode(std::string_view utf8) {
    thread_local Converter toCodePage(kCodePage, "UTF-8");
    thread_local Converter toFallback(kFallback, "UTF-8");
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const std::size_t tag = findTagCharacter(utf8);
        if (tag == 0) {
            if (toFallback.convert(utf8.substr(0, 4), out).error != 0) {
                toFallback.convert(kReplacementUtf8, out);
            }
            utf8.remove_prefix(4);
            continue;
        }
        const auto [consumed, error] = toCodePage.convert(utf8.substr(0, tag), out);
        utf8.remove_prefix(consumed);
        if (error == 0) {
            continue;
        }
        // Either a character outside code page 936, or bytes that are not UTF-8 at all.
        const std::size_t length = utf8SequenceLength(utf8);
        const std::string_view character = length > 0 ? utf8.substr(0, length) : kReplacementUtf8;
        if (toFallback.convert(character, out).error != 0) {
            toFallback.convert(kReplacementUtf8, out);
        }
        utf8.remove_prefix(std::max<std::size_t>(length, 1));
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> TextToBytes(std::string_view utf8) {
    const std::string bytes = encode(utf8);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::string KeyTextFromUtf8(std::string_view utf8) {
    return encode(utf8);
}

std::string BytesToText(std::span<const std::uint8_t> bytes) {
    thread_local Converter fromCodePage("UTF-8", kCodePage);
    thread_local Converter fromFallback("UTF-8", kFallback);

    const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    std::string_view in(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<std::size_t>(zero - bytes.begin()));
    std::string out;
    out.reserve(in.size() * 3 / 2);
    while (!in.empty()) {
        const auto [consumed, error] = fromCodePage.convert(in, out);
        in.remove_prefix(consumed);
        if (error == 0) {
            break;
        }
        if (isFourByteForm(in) && fromFallback.convert(in.substr(0, 4), out).error == 0) {
            in.remove_prefix(4);
            continue;
        }
        // Pairs that code page 936 leaves undefined but GB18030 assigns (radicals, ideographic
        // description characters): the encoder writes these for such characters.
        if (isTwoByteForm(in) && fromFallback.convert(in.substr(0, 2), out).error == 0) {
            in.remove_prefix(2);
            continue;
        }
        out += kReplacementUtf8;
        // An unmapped pair counts as one character, as the code page's own decoder counts it.
        in.remove_prefix(isTwoByteForm(in) ? 2 : 1);
    }
    return out;
}

}  // namespace kestrune
