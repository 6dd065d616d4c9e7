#include "cipher/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// RFC 4648, section 10.
TEST(Base64, Rfc4648Vectors) {
    struct Vector {
        std::string_view bytes;
        std::string_view text;
    };
    const Vector vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const Vector& v : vectors) {
        EXPECT_EQ(EncodeBase64(bytesOf(v.bytes)), v.text) << v.bytes;
        std::vector<std::uint8_t> decoded;
        EXPECT_EQ(AppendDecodedBase64(v.text, decoded), Base64Error::None) << v.text;
        EXPECT_EQ(decoded, bytesOf(v.bytes)) << v.text;
    }
}

// Every byte value in every position of a group, and the two characters outside A-Za-z0-9.
TEST(Base64, AllBytesRoundTrip) {
    for (std::size_t length = 0; length <= 258; ++length) {
        std::vector<std::uint8_t> bytes(length);
        for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(255 - i);
        const std::string text = EncodeBase64(bytes);
        ASSERT_EQ(text.size(), (length + 2) / 3 * 4);
        std::vector<std::uint8_t> decoded;
        ASSERT_EQ(AppendDecodedBase64(text, decoded), Base64Error::None) << text;
        ASSERT_EQ(decoded, bytes);
    }
    EXPECT_EQ(EncodeBase64(std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");
}

TEST(Base64, StrictDecodingRefusesAndKeepsTheOutput) {
    struct Case {
        std::string_view text;
        Base64Error error;
    };
    const Case cases[] = {
        {"Zg", Base64Error::BadPadding},     // padding left out
        {"Zg=", Base64Error::BadPadding},    // padding cut short
        {"Zm9vY", Base64Error::BadPadding},  // not a multiple of 4
        {"Z===", Base64Error::BadPadding},   // three padding characters
        {"====", Base64Error::BadPadding},
        {"Zg=A", Base64Error::BadPadding},        // padding inside the group
        {"Zh==", Base64Error::NonZeroPadBits},    // 'h' leaves bits over after one byte
        {"Zm9=", Base64Error::NonZeroPadBits},    // '9' leaves bits over after two bytes
        {"Zg==Zm9v", Base64Error::BadCharacter},  // padding before the end
        {"Zm9v\n", Base64Error::BadCharacter},
        {"Zm 9", Base64Error::BadCharacter},
        {"Zm9-", Base64Error::BadCharacter},  // the URL alphabet is not this one
        {"Zm9_", Base64Error::BadCharacter},
        {"Zm9\xC3", Base64Error::BadCharacter},
        {std::string_view("Zm9\0", 4), Base64Error::BadCharacter},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out{1, 2, 3};
        EXPECT_EQ(AppendDecodedBase64(c.text, out), c.error) << c.text;
        EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3})) << c.text;
    }
}

TEST(Base64, AppendsAfterWhatIsThere) {
    std::string text = "x";
    AppendBase64(bytesOf("fo"), text);
    EXPECT_EQ(text, "xZm8=");
    std::vector<std::uint8_t> out{9};
    ASSERT_EQ(AppendDecodedBase64("Zm8=", out), Base64Error::None);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{9, 'f', 'o'}));
}

}  // namespace
}  // namespace kestrune
