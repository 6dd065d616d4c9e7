// Writes text/code_page_936_table.inc, the data of the code page 936 codec, from ICU:
//
//   generate_code_page_936_table > text/code_page_936_table.inc
//
// Windows' own table is ICU's windows-936-2000 converter: its one-byte codes above ASCII and all
// its pairs, round-trip mappings only (its best-fit fallbacks would give two characters the same
// bytes). Every other Unicode scalar takes a four-byte GB18030 form from ICU's gb18030 converter.
// Where GB18030 gives a character a pair that Windows uses for a private-use character, the two
// swap: the character takes the four-byte form GB18030 gives that private-use character, so that
// no two characters share bytes. The program checks that the result is one-to-one and covers every
// scalar before it writes anything.
//
// With --glibc-differences it prints instead the codes that glibc's CP936 (with GB18030 for the
// pairs CP936 leaves undefined) reads differently, as README lists them.

#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kFirstLead = 0x81;
constexpr int kLastLead = 0xFE;
constexpr int kFirstTrail = 0x40;
constexpr int kLastTrail = 0xFE;
constexpr std::uint32_t kFourByteBmpCodes = 39420;     // linear indices 81308130..8431A439
constexpr std::uint32_t kFirstSupplementary = 189000;  // the linear index of 90308130

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "generate_code_page_936_table: %s\n", why.c_str());
    std::exit(1);
}

std::string scalarName(UChar32 c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

std::string hex(std::string_view bytes) {
    std::string text;
    char digits[3];
    for (const unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

class Converter {
public:
    explicit Converter(const char* name) {
        UErrorCode error = U_ZERO_ERROR;
        m_converter = ucnv_open(name, &error);
        if (U_FAILURE(error)) {
            fail(std::string("ICU has no converter ") + name + ": " + u_errorName(error));
        }
        ucnv_setFromUCallBack(m_converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                              &error);
        ucnv_setToUCallBack(m_converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                            &error);
    }
    ~Converter() {
        if (m_roundTrip) {
            uset_close(m_roundTrip);
        }
        ucnv_close(m_converter);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // The bytes of one scalar, or nothing when the converter has no form for it.
    std::optional<std::string> encode(UChar32 c) {
        UChar units[2];
        std::int32_t length = 0;
        U16_APPEND_UNSAFE(units, length, c);
        char bytes[8];
        UErrorCode error = U_ZERO_ERROR;
        ucnv_resetFromUnicode(m_converter);
        const std::int32_t written =
            ucnv_fromUChars(m_converter, bytes, sizeof bytes, units, length, &error);
        if (U_FAILURE(error) || written == 0) {
            return std::nullopt;
        }
        return std::string(bytes, static_cast<std::size_t>(written));
    }

    // The one scalar that bytes make, or nothing.
    std::optional<UChar32> decode(std::string_view bytes) {
        UChar units[8];
        UErrorCode error = U_ZERO_ERROR;
        ucnv_resetToUnicode(m_converter);
        const std::int32_t length = ucnv_toUChars(m_converter, units, 8, bytes.data(),
                                                  static_cast<std::int32_t>(bytes.size()), &error);
        if (U_FAILURE(error) || length == 0) {
            return std::nullopt;
        }
        UChar32 c = 0;
        std::int32_t at = 0;
        U16_NEXT(units, at, length, c);
        if (at != length) {
            return std::nullopt;
        }
        return c;
    }

    // Whether the converter maps c both ways.
    bool roundTrips(UChar32 c) {
        if (!m_roundTrip) {
            UErrorCode error = U_ZERO_ERROR;
            m_roundTrip = uset_openEmpty();
            ucnv_getUnicodeSet(m_converter, m_roundTrip, UCNV_ROUNDTRIP_SET, &error);
            if (U_FAILURE(error)) {
                fail(std::string("no round-trip set: ") + u_errorName(error));
            }
        }
        return uset_contains(m_roundTrip, c);
    }

private:
    UConverter* m_converter = nullptr;
    USet* m_roundTrip = nullptr;
};

bool isScalar(UChar32 c) {
    return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

std::string pairOf(int lead, int trail) {
    return {static_cast<char>(lead), static_cast<char>(trail)};
}

std::optional<std::uint32_t> linearIndexOf(std::string_view form) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(form[i]); };
    if (form.size() != 4 || byte(0) < 0x81 || byte(0) > 0xFE || byte(1) < 0x30 || byte(1) > 0x39 ||
        byte(2) < 0x81 || byte(2) > 0xFE || byte(3) < 0x30 || byte(3) > 0x39) {
        return std::nullopt;
    }
    return (byte(0) - 0x81u) * 12600 + (byte(1) - 0x30u) * 1260 + (byte(2) - 0x81u) * 10 +
           (byte(3) - 0x30u);
}

struct Table {
    std::vector<std::pair<int, UChar32>> singleBytes;  // above ASCII
    std::vector<UChar32> pairs;                        // 0: no character
    std::vector<UChar32> fourByte;                     // by linear index; 0: no character
};

std::size_t pairIndex(int lead, int trail) {
    return static_cast<std::size_t>((lead - kFirstLead) * (kLastTrail - kFirstTrail + 1) + trail -
                                    kFirstTrail);
}

Table buildTable() {
    Converter windows("windows-936-2000");
    Converter gb18030("gb18030");
    Table table;
    std::map<std::string, UChar32> owner;  // bytes -> the scalar written so
    const auto claim = [&](const std::string& bytes, UChar32 c) {
        if (!owner.emplace(bytes, c).second) {
            fail(scalarName(c) + " and " + scalarName(owner[bytes]) + " share " + hex(bytes));
        }
    };

    for (int byte = 0; byte <= 0xFF; ++byte) {
        if (byte >= kFirstLead && byte <= kLastLead) {
            continue;
        }
        const std::string form(1, static_cast<char>(byte));
        const std::optional<UChar32> c = windows.decode(form);
        if (!c || !windows.roundTrips(*c) || windows.encode(*c) != form) {
            fail("windows-936-2000 has no round trip for byte " + hex(form));
        }
        if (byte < 0x80 && *c != byte) {
            fail("windows-936-2000 does not keep ASCII");
        }
        if (byte >= 0x80) {
            table.singleBytes.emplace_back(byte, *c);
        }
        claim(form, *c);
    }

    table.pairs.assign(pairIndex(kLastLead, kLastTrail) + 1, 0);
    for (int lead = kFirstLead; lead <= kLastLead; ++lead) {
        for (int trail = kFirstTrail; trail <= kLastTrail; ++trail) {
            if (trail == 0x7F) {
                continue;
            }
            const std::string form = pairOf(lead, trail);
            const std::optional<UChar32> c = windows.decode(form);
            if (!c) {
                continue;
            }
            if (!windows.roundTrips(*c) || windows.encode(*c) != form || *c > 0xFFFF) {
                fail("windows-936-2000 reads " + hex(form) + " one way only");
            }
            table.pairs[pairIndex(lead, trail)] = *c;
            claim(form, *c);
        }
    }

    // Everything else: the four-byte form of GB18030, or after a swap the one of the private-use
    // character that Windows keeps at the character's GB18030 pair.
    table.fourByte.assign(kFourByteBmpCodes, 0);
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (!isScalar(c) || windows.roundTrips(c)) {
            continue;
        }
        std::optional<std::string> form = gb18030.encode(c);
        if (form && form->size() == 2) {
            const std::optional<UChar32> privateUse = windows.decode(*form);
            form = privateUse ? gb18030.encode(*privateUse) : std::nullopt;
        }
        const std::optional<std::uint32_t> linear = form ? linearIndexOf(*form) : std::nullopt;
        if (!linear) {
            fail("no four-byte form for " + scalarName(c));
        }
        if (c > 0xFFFF) {
            if (*linear != kFirstSupplementary + static_cast<std::uint32_t>(c - 0x10000)) {
                fail("gb18030 puts a supplementary scalar out of line at " + hex(*form));
            }
            continue;  // the codec computes these; no need to remember them
        }
        if (*linear >= kFourByteBmpCodes) {
            fail("gb18030 puts a basic-plane scalar beyond the basic-plane codes: " + hex(*form));
        }
        claim(*form, c);
        table.fourByte[*linear] = c;
    }
    return table;
}

void writeTable(const Table& table) {
    std::printf(
        "// Generated by platform/generator/generate_code_page_936_table.cpp from ICU's\n"
        "// windows-936-2000 and gb18030 converters. Do not edit; run the generator instead.\n"
        "// clang-format off\n\n");

    std::printf("// The one-byte codes above ASCII that are no lead byte: {byte, code point}.\n");
    std::printf("inline constexpr CodePage936SingleByte kCodePage936SingleBytes[] = {\n");
    for (const auto& [byte, c] : table.singleBytes) {
        std::printf("    {0x%02X, 0x%04X},\n", byte, static_cast<unsigned>(c));
    }
    std::printf("};\n\n");

    std::printf(
        "// The code point of each pair, lead bytes 0x%02X..0x%02X by trail bytes 0x%02X..0x%02X;\n"
        "// 0 where the pair makes no character (trail byte 0x7F).\n",
        kFirstLead, kLastLead, kFirstTrail, kLastTrail);
    std::printf("inline constexpr std::uint16_t kCodePage936Pairs[%zu] = {\n", table.pairs.size());
    for (std::size_t i = 0; i < table.pairs.size(); i += 12) {
        std::printf("   ");
        for (std::size_t j = i; j < i + 12 && j < table.pairs.size(); ++j) {
            std::printf(" 0x%04X,", static_cast<unsigned>(table.pairs[j]));
        }
        std::printf("\n");
    }
    std::printf("};\n\n");

    // Runs of consecutive linear indices with consecutive code points.
    std::printf(
        "// The four-byte forms of the basic plane, as runs of consecutive linear indices\n"
        "// (81308130 is 0) given to consecutive code points: {first index, first code point,\n"
        "// length}. An index in no run makes no character.\n");
    std::printf("inline constexpr CodePage936FourByteRun kCodePage936FourByteRuns[] = {\n");
    for (std::uint32_t linear = 0; linear < kFourByteBmpCodes;) {
        if (table.fourByte[linear] == 0) {
            ++linear;
            continue;
        }
        std::uint32_t length = 1;
        while (linear + length < kFourByteBmpCodes &&
               table.fourByte[linear + length] ==
                   table.fourByte[linear] + static_cast<UChar32>(length)) {
            ++length;
        }
        std::printf("    {%u, 0x%04X, %u},\n", linear,
                    static_cast<unsigned>(table.fourByte[linear]), length);
        linear += length;
    }
    std::printf("};\n\n");
    std::printf(
        "// The linear index of U+10000; every supplementary scalar follows it in order.\n"
        "inline constexpr std::uint32_t kCodePage936FirstSupplementaryIndex = %u;\n\n",
        kFirstSupplementary);
    std::printf("// clang-format on\n");
}

// glibc's reading of a pair as the codec before this one had it: CP936, or GB18030 where CP936
// leaves the pair undefined.
std::optional<char32_t> glibcReading(iconv_t cp936, iconv_t gb18030, std::string_view form) {
    for (iconv_t cd : {cp936, gb18030}) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(form.data());
        std::size_t inLeft = form.size();
        char32_t out[2];
        char* outPtr = reinterpret_cast<char*>(out);
        std::size_t outLeft = sizeof out;
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
            inLeft == 0 && outLeft == sizeof out - sizeof(char32_t)) {
            return out[0];
        }
    }
    return std::nullopt;
}

// One line per run of codes whose readings both go up by one from code to code.
void writeGlibcDifferences(const Table& table) {
    const iconv_t cp936 = iconv_open("UTF-32LE", "CP936");
    const iconv_t gb18030 = iconv_open("UTF-32LE", "GB18030");
    if (cp936 == reinterpret_cast<iconv_t>(-1) || gb18030 == reinterpret_cast<iconv_t>(-1)) {
        fail("iconv has no CP936 or GB18030");
    }
    struct Difference {
        std::string form;
        UChar32 windows;
        std::optional<char32_t> glibc;
    };
    std::vector<Difference> differences;
    for (const auto& [byte, c] : table.singleBytes) {
        const std::string form(1, static_cast<char>(byte));
        const std::optional<char32_t> glibc = glibcReading(cp936, gb18030, form);
        if (glibc != static_cast<char32_t>(c)) {
            differences.push_back({form, c, glibc});
        }
    }
    for (int lead = kFirstLead; lead <= kLastLead; ++lead) {
        for (int trail = kFirstTrail; trail <= kLastTrail; ++trail) {
            const UChar32 c = table.pairs[pairIndex(lead, trail)];
            if (c == 0) {
                continue;
            }
            const std::string form = pairOf(lead, trail);
            const std::optional<char32_t> glibc = glibcReading(cp936, gb18030, form);
            if (glibc != static_cast<char32_t>(c)) {
                differences.push_back({form, c, glibc});
            }
        }
    }
    const auto name = [](std::optional<char32_t> c) {
        return c ? scalarName(static_cast<UChar32>(*c)) : std::string("none");
    };
    std::size_t total = 0;
    for (std::size_t i = 0; i < differences.size();) {
        std::size_t end = i + 1;
        const auto follows = [&](std::size_t k) {
            const Difference& a = differences[k - 1];
            const Difference& b = differences[k];
            const auto value = [](const std::string& s) {
                return static_cast<unsigned char>(s[0]) << 8 | static_cast<unsigned char>(s[1]);
            };
            return a.form.size() == 2 && b.form.size() == 2 && value(b.form) == value(a.form) + 1 &&
                   b.windows == a.windows + 1 && a.glibc.has_value() == b.glibc.has_value() &&
                   (!a.glibc || *b.glibc == *a.glibc + 1);
        };
        while (end < differences.size() && follows(end)) {
            ++end;
        }
        const Difference& first = differences[i];
        const Difference& last = differences[end - 1];
        if (end - i == 1) {
            std::printf("%s: Windows %s, glibc %s\n", hex(first.form).c_str(),
                        name(first.windows).c_str(), name(first.glibc).c_str());
        } else {
            std::printf(
                "%s..%s: Windows %s..%s, glibc %s\n", hex(first.form).c_str(),
                hex(last.form).c_str(), name(first.windows).c_str(), name(last.windows).c_str(),
                first.glibc ? (name(first.glibc) + ".." + name(last.glibc)).c_str() : "none");
        }
        total += end - i;
        i = end;
    }
    std::printf("%zu codes\n", total);
    iconv_close(cp936);
    iconv_close(gb18030);
}

}  // namespace

int main(int argc, char** argv) {
    const Table table = buildTable();
    if (argc == 2 && std::string_view(argv[1]) == "--glibc-differences") {
        writeGlibcDifferences(table);
    } else if (argc == 1) {
        writeTable(table);
    } else {
        std::fprintf(stderr, "usage: generate_code_page_936_table [--glibc-differences]\n");
        return 2;
    }
    return 0;
}
