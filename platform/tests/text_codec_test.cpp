#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct CodecCase {
    const char* name;
    std::string utf8;
    Bytes bytes;
};

TEST(TextCodec, EncodesAndDecodesLikeCodePage936) {
    const CodecCase cases[] = {
        {"empty", "", {}},
        {"ASCII", "key 1", {'k', 'e', 'y', ' ', '1'}},
        {"Chinese", "中文", {0xD6, 0xD0, 0xCE, 0xC4}},
        {"euro is 0x80", "€", {0x80}},
        {"full-width comma", "，", {0xA3, 0xAC}},
        {"CR LF kept", "a\r\nb", {'a', '\r', '\n', 'b'}},
        {"outside code page 936: four-byte GB18030", "😀", {0x94, 0x39, 0xFC, 0x36}},
        {"mixed", "钥😀k", {0xD4, 0xBF, 0x94, 0x39, 0xFC, 0x36, 'k'}},
    };
    for (const auto& [name, utf8, bytes] : cases) {
        EXPECT_EQ(TextToBytes(utf8), bytes) << name;
        EXPECT_EQ(KeyTextFromUtf8(utf8), std::string(bytes.begin(), bytes.end())) << name;
        EXPECT_EQ(BytesToText(bytes), utf8) << name;
    }
}

TEST(TextCodec, DecodingStopsAtTheFirstZeroByte) {
    EXPECT_EQ(BytesToText(Bytes{'a', 'b', 0, 'c'}), "ab");
    EXPECT_EQ(BytesToText(Bytes{0, 'c'}), "");
}

TEST(TextCodec, BytesThatMakeNoCharacterBecomeReplacementCharacters) {
    const struct {
        const char* name;
        Bytes bytes;
        std::string text;
    } cases[] = {
        {"lone 0xFF", {'a', 0xFF, 'b'}, "a\uFFFDb"},
        {"lead byte at the end", {'a', 0xD6}, "a\uFFFD"},
        {"lead byte before ASCII control", {0xD6, '\n'}, "\uFFFD\n"},
        {"broken four-byte form", {0x81, 0x30, 0x81}, "\uFFFD0\uFFFD"},
    };
    for (const auto& [name, bytes, text] : cases) {
        EXPECT_EQ(BytesToText(bytes), text) << name;
    }
}

TEST(TextCodec, EveryByteSequenceDecodesToValidUtf8) {
    // Every pair of bytes: nothing may throw, hang or produce broken UTF-8.
    for (int first = 1; first < 256; ++first) {
        for (int second = 1; second < 256; ++second) {
            const Bytes bytes{static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second),
                              ' '};
            const std::string text = BytesToText(bytes);
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(text.back(), ' ');  // a space is never part of a character
            // Valid UTF-8 survives a round trip through the encoder's decoder unchanged.
            EXPECT_EQ(BytesToText(TextToBytes(text)), text) << first << " " << second;
        }
    }
}

TEST(TextCodec, EveryCharacterSurvivesARoundTrip) {
    int lost = 0;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        std::string utf8;
        if (c < 0x80) {
            utf8 = {static_cast<char>(c)};
        } else if (c < 0x800) {
            utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            utf8 = {static_cast<char>(0xE0 | (c >> 12)),
                    static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            utf8 = {
                static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
        if (BytesToText(TextToBytes(utf8)) != utf8) {
            // A few private-use characters have no form at all: code page 936 lacks them and
            // glibc's GB18030 gives their codes to the standard characters that replaced them.
            // They are written as the replacement character, never dropped.
            const std::vector<std::uint8_t> replacement{0x84, 0x31, 0xA4, 0x37};
            if (c >= 0xE78D && c <= 0xE864 && TextToBytes(utf8) == replacement) {
                continue;
            }
            ++lost;
            ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c);
            if (lost > 20) {
                return;
            }
        }
    }
}

TEST(TextCodec, InvalidUtf8EncodesAsTheReplacementCharacter) {
    EXPECT_EQ(BytesToText(TextToBytes("a\xFF"
                                      "b")),
              "a\uFFFDb");
    EXPECT_EQ(BytesToText(TextToBytes("\xED\xA0\x80")), "\uFFFD\uFFFD\uFFFD");  // a surrogate
}

}  // namespace
}  // namespace kestrune
