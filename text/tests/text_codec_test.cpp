#include "text/text_codec.h"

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
        {"0xFF is U+F8F5, as on Windows", "\uF8F5", {0xFF}},
        {"A2E3 is private use on Windows, not a second euro sign", "\uE76C", {0xA2, 0xE3}},
        {"A6D9 is private use on Windows", "\uE78D", {0xA6, 0xD9}},
        {"A8BC is private use on Windows", "\uE7C7", {0xA8, 0xBC}},
        {"FE50 is private use on Windows", "\uE815", {0xFE, 0x50}},
        {"U+1E3F takes the four-byte form GB18030 gives U+E7C7",
         "\u1E3F",
         {0x81, 0x35, 0xF4, 0x37}},
        {"U+2E81 takes the four-byte form GB18030 gives U+E815",
         "\u2E81",
         {0x83, 0x36, 0xC9, 0x34}},
        {"U+FE10, not in Windows' table: four-byte", "\uFE10", {0x84, 0x31, 0x82, 0x36}},
        {"U+0080: the first four-byte form", "\u0080", {0x81, 0x30, 0x81, 0x30}},
        {"U+FFFF: the last basic-plane form", "\uFFFF", {0x84, 0x31, 0xA4, 0x39}},
        {"U+10000: the first supplementary form", "\U00010000", {0x90, 0x30, 0x81, 0x30}},
        {"U+10FFFF: the last form", "\U0010FFFF", {0xE3, 0x32, 0x9A, 0x35}},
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
        {"lead byte before 0xFF", {'a', 0x81, 0xFF, 'b'}, "a\uFFFD\uF8F5b"},
        {"lead byte at the end", {'a', 0xD6}, "a\uFFFD"},
        {"lead byte before ASCII control", {0xD6, '\n'}, "\uFFFD\n"},
        {"lead byte before 0x7F", {0xD6, 0x7F}, "\uFFFD\x7F"},
        {"broken four-byte form", {0x81, 0x30, 0x81}, "\uFFFD0\uFFFD"},
        // Four-byte forms that no character is written as: GB18030's forms of U+E76C and U+F8F5
        // (Windows writes them as A2E3 and 0xFF), the first after the basic plane, and the first
        // after U+10FFFF. Only the first byte goes; the digits after it are read again.
        {"GB18030's form of U+E76C", {0x83, 0x36, 0xC7, 0x39}, "\uFFFD6\uFFFD9"},
        {"GB18030's form of U+F8F5", {0x83, 0x39, 0xFE, 0x30}, "\uFFFD9\uFFFD0"},
        {"after the basic plane", {0x84, 0x31, 0xA5, 0x30}, "\uFFFD1\uFFFD0"},
        {"after U+10FFFF", {0xE3, 0x32, 0x9A, 0x36}, "\uFFFD2\uFFFD6"},
        {"beyond every form", {0xFE, 0x39, 0xFE, 0x39}, "\uFFFD9\uFFFD9"},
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
        {"private use that only Windows' table has", "k\uE78D", "k\uE78D", 0},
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

// The 24 private-use characters that glibc's tables have no form for, and the pairs Windows
// writes them as: they work as key characters like any other.
TEST(TextCodec, PrivateUseCharactersTakeWindowsPairs) {
    const struct {
        char32_t character;
        std::uint8_t lead;
        std::uint8_t trail;
    } cases[] = {
        {0xE78D, 0xA6, 0xD9}, {0xE78E, 0xA6, 0xDA}, {0xE78F, 0xA6, 0xDB}, {0xE790, 0xA6, 0xDC},
        {0xE791, 0xA6, 0xDD}, {0xE792, 0xA6, 0xDE}, {0xE793, 0xA6, 0xDF}, {0xE794, 0xA6, 0xEC},
        {0xE795, 0xA6, 0xED}, {0xE796, 0xA6, 0xF3}, {0xE816, 0xFE, 0x51}, {0xE817, 0xFE, 0x52},
        {0xE818, 0xFE, 0x53}, {0xE81E, 0xFE, 0x59}, {0xE826, 0xFE, 0x61}, {0xE82B, 0xFE, 0x66},
        {0xE82C, 0xFE, 0x67}, {0xE831, 0xFE, 0x6C}, {0xE832, 0xFE, 0x6D}, {0xE83B, 0xFE, 0x76},
        {0xE843, 0xFE, 0x7E}, {0xE854, 0xFE, 0x90}, {0xE855, 0xFE, 0x91}, {0xE864, 0xFE, 0xA0},
    };
    for (const auto& [character, lead, trail] : cases) {
        const std::string utf8 = utf8Of(character);
        const EncodedText encoded = EncodeUtf8Text(utf8);
        EXPECT_EQ(encoded.bytes, std::string({static_cast<char>(lead), static_cast<char>(trail)}))
            << std::hex << static_cast<std::uint32_t>(character);
        EXPECT_EQ(encoded.replacements, 0u);
        EXPECT_EQ(BytesToText(Bytes{lead, trail}), utf8);
    }
}

// Every pair of a lead and a trail byte is a character of Windows' table, and every four-byte
// form that makes a character is the one form of that character: reading bytes and writing the
// text again gives the same bytes.
TEST(TextCodec, EveryFormReadsBackAsItself) {
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) {
                continue;
            }
            const Bytes pair{static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)};
            const std::string text = BytesToText(pair);
            ASSERT_NE(text, "\uFFFD") << lead << " " << trail;
            ASSERT_EQ(TextToBytes(text), pair) << lead << " " << trail;
        }
    }
    std::size_t characters = 0;
    for (int first = 0x81; first <= 0xFE; ++first) {
        for (int second = 0x30; second <= 0x39; ++second) {
            for (int third = 0x81; third <= 0xFE; ++third) {
                for (int fourth = 0x30; fourth <= 0x39; ++fourth) {
                    const Bytes form{
                        static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second),
                        static_cast<std::uint8_t>(third), static_cast<std::uint8_t>(fourth)};
                    const std::string text = BytesToText(form);
                    // A form that makes no character reads as U+FFFD and the bytes after the
                    // first; one that does, as one character of at most four UTF-8 bytes.
                    if (text.size() > 4) {
                        continue;
                    }
                    ++characters;
                    ASSERT_EQ(TextToBytes(text), form)
                        << first << " " << second << " " << third << " " << fourth;
                }
            }
        }
    }
    // Every scalar outside Windows' table: the basic plane's (all 63,488 less the 24,070 that
    // Windows' table holds) and the 1,048,576 supplementary ones.
    EXPECT_EQ(characters, 63488u - 24070u + 0x100000u);
}

// Every character in one long text, in a fresh thread and in this one: the codec must give exactly
// the bytes of the characters one by one, whatever it has converted before and wherever its output
// buffer fills.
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
        expectedText += character;
        expectedBytes += KeyTextFromUtf8(character);
    }
    EncodedText fresh;
    std::thread([&] { fresh = EncodeUtf8Text(text); }).join();
    const EncodedText learnt = EncodeUtf8Text(text);
    EXPECT_TRUE(fresh.bytes == expectedBytes);
    EXPECT_TRUE(learnt.bytes == expectedBytes);
    EXPECT_EQ(fresh.replacements, 0u);
    EXPECT_EQ(learnt.replacements, 0u);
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
