// The codec against ICU's converters, the reference its table was generated from: Windows' code
// page 936 is ICU's windows-936-2000, and the four-byte forms are ICU's gb18030 ones.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/text_codec.h"

#if KESTRUNE_HAVE_ICU
#include <unicode/ucnv.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#endif

namespace kestrune {
namespace {

using Bytes = std::vector<std::uint8_t>;

#if KESTRUNE_HAVE_ICU

class IcuConverter {
public:
    explicit IcuConverter(const char* name) {
        UErrorCode error = U_ZERO_ERROR;
        m_converter = ucnv_open(name, &error);
        ucnv_setFromUCallBack(m_converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                              &error);
        ucnv_setToUCallBack(m_converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                            &error);
        m_roundTrip = uset_openEmpty();
        ucnv_getUnicodeSet(m_converter, m_roundTrip, UCNV_ROUNDTRIP_SET, &error);
        if (U_FAILURE(error)) {
            ADD_FAILURE() << "ICU cannot open " << name << ": " << u_errorName(error);
        }
    }
    ~IcuConverter() {
        uset_close(m_roundTrip);
        ucnv_close(m_converter);
    }
    IcuConverter(const IcuConverter&) = delete;
    IcuConverter& operator=(const IcuConverter&) = delete;

    bool roundTrips(char32_t c) const {
        return uset_contains(m_roundTrip, static_cast<UChar32>(c));
    }

    std::optional<Bytes> encode(char32_t c) {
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
        return Bytes(bytes, bytes + written);
    }

    // The text of bytes as UTF-8, or nothing when the converter reads no character there.
    std::optional<std::string> decode(const Bytes& bytes) {
        UChar units[8];
        UErrorCode error = U_ZERO_ERROR;
        ucnv_resetToUnicode(m_converter);
        const std::int32_t length =
            ucnv_toUChars(m_converter, units, 8, reinterpret_cast<const char*>(bytes.data()),
                          static_cast<std::int32_t>(bytes.size()), &error);
        if (U_FAILURE(error) || length == 0) {
            return std::nullopt;
        }
        char utf8[16];
        std::int32_t utf8Length = 0;
        u_strToUTF8(utf8, sizeof utf8, &utf8Length, units, length, &error);
        if (U_FAILURE(error)) {
            return std::nullopt;
        }
        return std::string(utf8, static_cast<std::size_t>(utf8Length));
    }

private:
    UConverter* m_converter = nullptr;
    USet* m_roundTrip = nullptr;
};

std::string utf8Of(char32_t c) {
    UChar units[2];
    std::int32_t length = 0;
    U16_APPEND_UNSAFE(units, length, c);
    char utf8[8];
    std::int32_t utf8Length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strToUTF8(utf8, sizeof utf8, &utf8Length, units, length, &error);
    return std::string(utf8, static_cast<std::size_t>(utf8Length));
}

#endif

// Every byte above ASCII that is no lead byte, and every pair of a lead byte and a trail byte.
TEST(TextCodecAgainstIcu, EveryCodeDecodesAsWindows) {
#if !KESTRUNE_HAVE_ICU
    GTEST_SKIP() << "built without ICU (Debian: libicu-dev), the reference for Windows' table";
#else
    IcuConverter windows("windows-936-2000");
    int compared = 0;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        const Bytes single{static_cast<std::uint8_t>(lead)};
        if (const std::optional<std::string> text = windows.decode(single)) {
            EXPECT_EQ(BytesToText(single), *text) << std::hex << lead;
            ++compared;
            continue;
        }
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const Bytes pair{static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)};
            const std::optional<std::string> text = windows.decode(pair);
            EXPECT_EQ(BytesToText(pair), text.value_or("\uFFFD" + std::string(1, char(trail))))
                << std::hex << lead << " " << trail;
            compared += text.has_value();
        }
    }
    EXPECT_EQ(compared, 2 + 126 * 190);  // 0x80, 0xFF and every pair but those with 0x7F
#endif
}

// Where Windows' table has a character, the codec writes it as Windows does; every other scalar
// takes GB18030's four-byte form, unless GB18030 writes it as a pair: Windows reads such a pair as
// a private-use character, and the scalar then takes the four-byte form GB18030 gives that one.
TEST(TextCodecAgainstIcu, EveryScalarEncodesAsWindowsWhereItHasAForm) {
#if !KESTRUNE_HAVE_ICU
    GTEST_SKIP() << "built without ICU (Debian: libicu-dev), the reference for Windows' table";
#else
    IcuConverter windows("windows-936-2000");
    IcuConverter gb18030("gb18030");
    int inWindows = 0;
    int swapped = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        const Bytes bytes = TextToBytes(utf8Of(c));
        if (windows.roundTrips(c)) {
            ++inWindows;
            ASSERT_EQ(bytes, windows.encode(c)) << std::hex << static_cast<std::uint32_t>(c);
            continue;
        }
        std::optional<Bytes> expected = gb18030.encode(c);
        ASSERT_TRUE(expected.has_value()) << std::hex << static_cast<std::uint32_t>(c);
        if (expected->size() == 2) {
            ++swapped;
            const std::optional<std::string> privateUse = windows.decode(*expected);
            ASSERT_TRUE(privateUse.has_value());
            expected = gb18030.encode(static_cast<char32_t>((privateUse->at(0) & 0x0F) << 12 |
                                                            (privateUse->at(1) & 0x3F) << 6 |
                                                            (privateUse->at(2) & 0x3F)));
        }
        ASSERT_EQ(bytes, expected) << std::hex << static_cast<std::uint32_t>(c);
        ASSERT_EQ(bytes.size(), 4u) << std::hex << static_cast<std::uint32_t>(c);
    }
    EXPECT_EQ(inWindows, 24070);  // ASCII, 0x80, 0xFF and 23,940 pairs
    EXPECT_GT(swapped, 0);
#endif
}

}  // namespace
}  // namespace kestrune
