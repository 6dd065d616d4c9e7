#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <thread>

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

// Each maximal part of an invalid sequence is one replacement character, and the bytes after it
// are read as they are: a broken sequence never takes a neighbour with it.
TEST(TextCodec, InvalidUtf8CostsExactlyItself) {
    const struct {
        const char* name;
        std::string utf8;
        std::string text;  // after encoding and decoding
        std::size_t replacements;
    } cases[] = {
        {"cut tag character before ASCII",
         "\xF3\xA0\x80"
         "A",
         "\uFFFDA", 1},
        {"cut tag character before 中", "\xF3\xA0\x80\xE4\xB8\xAD", "\uFFFD中", 1},
        {"cut tag character before a tag character", "\xF3\xA0\x81\xF3\xA0\x80\x81",
         "\uFFFD\U000E0001", 1},
        {"cut tag character at the end", "a\xF3\xA0\x81", "a\uFFFD", 1},
        {"cut three-byte character before ASCII",
         "\xE4\xB8"
         "x",
         "\uFFFDx", 1},
        {"cut four-byte character before an emoji", "\xF0\x9F\x98\xF0\x9F\x98\x80", "\uFFFD😀", 1},
        {"lone continuation bytes",
         "\x80\xBF"
         "a",
         "\uFFFD\uFFFDa", 2},
        {"lead byte before a lead byte", "\xC3\xC3\xA9", "\uFFFDé", 1},
        {"overlong two-byte form", "\xC0\xAF", "\uFFFD\uFFFD", 2},
        {"overlong three-byte form", "\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD", 3},
        {"overlong four-byte form", "\xF0\x80\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD", 4},
        {"surrogate",
         "\xED\xA0\x80"
         "b",
         "\uFFFD\uFFFD\uFFFDb", 3},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD", 4},
        {"bytes that never start a character",
         "\xF5\xFE\xFF"
         "c",
         "\uFFFD\uFFFD\uFFFDc", 3},
        {"a U+FFFD of the text is no replacement", "\uFFFD", "\uFFFD", 0},
        {"private use without any form", "k\uE78D", "k\uFFFD", 1},
    };
    for (const auto& [name, utf8, text, replacements] : cases) {
        const EncodedText encoded = EncodeUtf8Text(utf8);
        EXPECT_EQ(BytesToText(Bytes(encoded.bytes.begin(), encoded.bytes.end())), text) << name;
        EXPECT_EQ(encoded.replacements, replacements) << name;
        EXPECT_EQ(KeyTextFromUtf8(utf8), encoded.bytes) << name;
        EXPECT_EQ(TextToBytes(utf8), Bytes(encoded.bytes.begin(), encoded.bytes.end())) << name;
    }
    // The exact bytes of the two sequences that used to lose their neighbour.
    EXPECT_EQ(TextToBytes("\xF3\xA0\x80"
                          "A"),
              (Bytes{0x84, 0x31, 0xA4, 0x37, 'A'}));
    EXPECT_EQ(TextToBytes("\xF3\xA0\x80\xE4\xB8\xAD"), (Bytes{0x84, 0x31, 0xA4, 0x37, 0xD6, 0xD0}));
    // Key files that differ after an invalid sequence are different keys.
    EXPECT_NE(KeyTextFromUtf8("\xF3\xA0\x80"
                              "A"),
              KeyTextFromUtf8("\xF3\xA0\x80"
                              "B"));
}

std::string utf8Of(char32_t c) {
    if (c < 0x80) {
        return {static_cast<char>(c)};
    }
    if (c < 0x800) {
        return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    if (c < 0x10000) {
        return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F))};
    }
    return {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
}

// The 24 private-use characters that code page 936 lacks and glibc's GB18030 gives no form of
// its own.
bool hasNoForm(char32_t c) {
    static const char32_t kWithoutForm[] = {
        0xE78D, 0xE78E, 0xE78F, 0xE790, 0xE791, 0xE792, 0xE793, 0xE794,
        0xE795, 0xE796, 0xE816, 0xE817, 0xE818, 0xE81E, 0xE826, 0xE82B,
        0xE82C, 0xE831, 0xE832, 0xE83B, 0xE843, 0xE854, 0xE855, 0xE864,
    };
    return std::find(std::begin(kWithoutForm), std::end(kWithoutForm), c) != std::end(kWithoutForm);
}

// Every character in one long text: the codec converts runs of characters in slices, learns which
// characters need the four-byte form, and must give exactly the bytes of the characters one by
// one, whatever it has seen before.
TEST(TextCodec, OneTextOfEveryCharacterEncodesAsItsCharactersDo) {
    std::string text;
    std::string expectedText;
    std::string expectedBytes;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        const std::string character = utf8Of(c);
        text += character;
        expectedText += hasNoForm(c) ? std::string("\uFFFD") : character;
        expectedBytes += KeyTextFromUtf8(character);
    }
    EncodedText fresh;
    std::thread([&] { fresh = EncodeUtf8Text(text); }).join();  // nothing learnt yet
    const EncodedText learnt = EncodeUtf8Text(text);
    EXPECT_TRUE(fresh.bytes == expectedBytes);
    EXPECT_TRUE(learnt.bytes == expectedBytes);
    EXPECT_EQ(fresh.replacements, 24u);
    EXPECT_EQ(learnt.replacements, 24u);
    EXPECT_TRUE(BytesToText(Bytes(learnt.bytes.begin(), learnt.bytes.end())) == expectedText);
}

// Long texts are decoded in slices; a character cut by a slice's end must come out whole.
TEST(TextCodec, LongTextsDecodeWhole) {
    const struct {
        const char* name;
        std::string character;
    } fills[] = {{"two-byte", "中"}, {"four-byte", "😀"}, {"euro", "€"}, {"mixed", "中😀a"}};
    for (const auto& [name, character] : fills) {
        for (std::size_t lead = 0; lead < 4; ++lead) {
            std::string text(lead, 'a');
            while (text.size() < (std::size_t{80} << 10)) {
                text += character;
            }
            const Bytes bytes = TextToBytes(text);
            EXPECT_TRUE(BytesToText(bytes) == text) << name << " after " << lead;
        }
    }
}

}  // namespace
}  // namespace kestrune
