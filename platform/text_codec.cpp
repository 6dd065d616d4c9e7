#include "platform/text_codec.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>

namespace kestrune {
namespace {

// glibc's CP936 is Windows' code page 936 (0x80 is the euro sign); its GB18030 supplies the
// four-byte forms of everything else.
constexpr const char* kCodePage = "CP936";
constexpr const char* kFallback = "GB18030";

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// How much input one call to iconv gets. iconv may decode all of it before it finds a character
// the target lacks, and that work is thrown away, so a slice starts small after such a failure
// and grows only with the bytes converted cleanly since: the waste stays below the useful work.
constexpr std::size_t kFirstSlice = 64;
constexpr std::size_t kLargestSlice = std::size_t{16} << 10;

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
    // convert and says why. The output goes through a small buffer, so a call that fails early
    // costs little whatever the size of in.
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

// One step through UTF-8: a well-formed character, or the maximal part of an ill-formed
// sequence (at least one byte, never more than a well-formed sequence could have used), which
// stands for one replacement character.
struct Utf8Step {
    char32_t codePoint = 0;
    std::size_t length = 1;
    bool valid = false;
};

Utf8Step nextUtf8(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    // The well-formed sequences of the Unicode standard (table 3-7): the second byte's range
    // depends on the lead byte, which excludes overlong forms, surrogates and values past
    // U+10FFFF.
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
        if (at + i >= s.size() || byte(at + i) < low || byte(at + i) > high) {
            return {0, i, false};
        }
        codePoint = codePoint << 6 | (byte(at + i) & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    return {codePoint, trailing + 1, true};
}

// Where a character is written.
enum class Route : std::uint8_t {
    CodePage,     // code page 936
    Fallback,     // the four-byte GB18030 form
    Replacement,  // neither has it: the replacement character's form
};

class Encoder {
public:
    Encoder() : m_codePage(kCodePage, "UTF-8"), m_fallback(kFallback, "UTF-8") {
        if (m_fallback.convert(kReplacementUtf8, m_replacement).error != 0) {
            throw std::runtime_error("iconv has no GB18030 form of U+FFFD");
        }
    }

    EncodedText encode(std::string_view utf8) {
        EncodedText result;
        result.bytes.reserve(utf8.size() + utf8.size() / 4);
        m_cleanBytes = 0;
        // Runs of characters that go the same way are converted together, one slice at a time.
        std::size_t runStart = 0;
        Route runRoute = Route::CodePage;
        for (std::size_t at = 0; at < utf8.size();) {
            const Utf8Step step = nextUtf8(utf8, at);
            const Route route = step.valid ? routeOf(step.codePoint) : Route::Replacement;
            if (route != runRoute || route == Route::Replacement ||
                at + step.length - runStart > sliceLimit()) {
                flush(utf8.substr(runStart, at - runStart), runRoute, result);
                runStart = at;
                runRoute = route;
            }
            at += step.length;
            if (route == Route::Replacement) {
                appendReplacement(result);
                runStart = at;
            }
        }
        flush(utf8.substr(runStart), runRoute, result);
        return result;
    }

private:
    std::size_t sliceLimit() const { return std::min(kFirstSlice + m_cleanBytes, kLargestSlice); }

    Route routeOf(char32_t codePoint) const {
        // Code page 936 has nothing beyond the basic plane, and glibc's CP936 would even drop the
        // tag characters (U+E0000..U+E007F) silently instead of refusing them.
        if (codePoint >= 0x10000) {
            return Route::Fallback;
        }
        return m_learnt ? (*m_learnt)[codePoint] : Route::CodePage;
    }

    // Remembers that a basic-plane character cannot go the way it went, so that later runs send
    // it the right way at once instead of failing on it again.
    void learn(char32_t codePoint, Route route) {
        if (codePoint >= 0x10000) {
            return;
        }
        if (!m_learnt) {
            m_learnt = std::make_unique<std::array<Route, 0x10000>>();
            m_learnt->fill(Route::CodePage);
        }
        (*m_learnt)[codePoint] = route;
    }

    void appendReplacement(EncodedText& result) {
        result.bytes += m_replacement;
        ++result.replacements;
    }

    // Converts a run of well-formed characters; a character the table lacks goes on the next
    // route by itself.
    void flush(std::string_view run, Route route, EncodedText& result) {
        if (run.empty()) {
            return;
        }
        Converter& converter = route == Route::CodePage ? m_codePage : m_fallback;
        while (!run.empty()) {
            const auto [consumed, error] = converter.convert(run, result.bytes);
            m_cleanBytes += consumed;
            if (error == 0) {
                return;
            }
            m_cleanBytes = 0;
            run.remove_prefix(consumed);
            const Utf8Step step = nextUtf8(run, 0);
            const std::string_view character = run.substr(0, step.length);
            run.remove_prefix(step.length);
            if (route == Route::CodePage &&
                m_fallback.convert(character, result.bytes).error == 0) {
                learn(step.codePoint, Route::Fallback);
                continue;
            }
            learn(step.codePoint, Route::Replacement);
            appendReplacement(result);
        }
    }

    Converter m_codePage;
    Converter m_fallback;
    std::string m_replacement;
    std::unique_ptr<std::array<Route, 0x10000>> m_learnt;
    std::size_t m_cleanBytes = 0;
};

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

// The next unit of code-page bytes: a character of code page 936 (one byte, or a lead byte and
// a trail byte), a four-byte GB18030 form, or a byte that starts neither and stands for one
// replacement character.
struct ByteUnit {
    Route route;
    std::size_t length;
};

ByteUnit byteUnitAt(std::string_view s, std::size_t at) {
    const auto byte = static_cast<unsigned char>(s[at]);
    if (byte <= 0x80) {
        return {Route::CodePage, 1};
    }
    const std::string_view rest = s.substr(at);
    if (isFourByteForm(rest)) {
        return {Route::Fallback, 4};
    }
    if (isTwoByteForm(rest)) {
        return {Route::CodePage, 2};
    }
    return {Route::Replacement, 1};
}

// The characters of code page 936 above ASCII, decoded once through iconv: 0x80 and each pair of
// a lead and a trail byte. A pair that code page 936 leaves undefined but GB18030 assigns
// (radicals, ideographic description characters) decodes as GB18030 has it, since the encoder
// writes such pairs; one that neither assigns is one replacement character. A block's bytes
// switch between pairs, broken bytes and ASCII every few bytes, and a look-up here costs a small
// part of a call into iconv.
class CodePageTable {
public:
    CodePageTable() {
        Converter fromCodePage("UTF-8", kCodePage);
        Converter fromFallback("UTF-8", kFallback);
        const auto decode = [&](std::string_view form) {
            std::string utf8;
            if (fromCodePage.convert(form, utf8).error == 0) {
                return utf8;
            }
            utf8.clear();
            if (form.size() == 2 && fromFallback.convert(form, utf8).error == 0) {
                return utf8;
            }
            return std::string(kReplacementUtf8);
        };
        m_euro = decode("\x80");
        for (int lead = kFirstLead; lead <= 0xFE; ++lead) {
            for (int trail = kFirstTrail; trail <= 0xFE; ++trail) {
                const char pair[] = {static_cast<char>(lead), static_cast<char>(trail)};
                m_pairs[index(pair)] = decode(std::string_view(pair, 2));
            }
        }
    }

    // `form` is 0x80 or a pair that isTwoByteForm accepts.
    std::string_view character(std::string_view form) const {
        return form.size() == 1 ? m_euro : m_pairs[index(form.data())];
    }

private:
    static constexpr int kFirstLead = 0x81;
    static constexpr int kFirstTrail = 0x40;
    static constexpr int kTrails = 0xFE - kFirstTrail + 1;

    static std::size_t index(const char* pair) {
        return static_cast<std::size_t>((static_cast<unsigned char>(pair[0]) - kFirstLead) *
                                            kTrails +
                                        static_cast<unsigned char>(pair[1]) - kFirstTrail);
    }

    std::string m_euro;
    std::array<std::string, (0xFE - kFirstLead + 1) * kTrails> m_pairs;
};

std::string_view codePageCharacter(std::string_view form) {
    static const CodePageTable table;
    return table.character(form);
}

}  // namespace

EncodedText EncodeUtf8Text(std::string_view utf8) {
    thread_local Encoder encoder;
    return encoder.encode(utf8);
}

std::vector<std::uint8_t> TextToBytes(std::string_view utf8) {
    const std::string bytes = EncodeUtf8Text(utf8).bytes;
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::string KeyTextFromUtf8(std::string_view utf8) {
    return EncodeUtf8Text(utf8).bytes;
}

std::string BytesToText(std::span<const std::uint8_t> bytes) {
    thread_local Converter fromFallback("UTF-8", kFallback);

    const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<std::size_t>(zero - bytes.begin()));
    std::string out;
    out.reserve(all.size() + all.size() / 2);
    std::size_t at = 0;
    while (at < all.size()) {
        // Code page 936 keeps ASCII as it is.
        const auto notAscii = std::find_if(all.begin() + static_cast<std::ptrdiff_t>(at), all.end(),
                                           [](char c) { return c & 0x80; });
        const auto asciiEnd = static_cast<std::size_t>(notAscii - all.begin());
        out.append(all.substr(at, asciiEnd - at));
        at = asciiEnd;
        if (at == all.size()) {
            break;
        }
        const ByteUnit first = byteUnitAt(all, at);
        if (first.route == Route::Replacement) {
            out += kReplacementUtf8;
            at += first.length;
            continue;
        }
        if (first.route == Route::CodePage) {
            out += codePageCharacter(all.substr(at, first.length));
            at += first.length;
            continue;
        }
        // Four-byte forms that follow each other are decoded together, one slice at a time.
        std::size_t end = at + first.length;
        while (end < all.size() && end - at < kLargestSlice &&
               byteUnitAt(all, end).route == Route::Fallback) {
            end += 4;
        }
        at += fromFallback.convert(all.substr(at, end - at), out).consumed;
        if (at < end) {
            // Of a four-byte form GB18030 leaves unassigned only the first byte goes, and the
            // rest is read again.
            out += kReplacementUtf8;
            at += 1;
        }
    }
    return out;
}

}  // namespace kestrune
