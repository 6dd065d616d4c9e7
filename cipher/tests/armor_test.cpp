#include "cipher/armor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cipher/dynamic_cipher.h"

namespace kestrune {
namespace {

Bytes bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// count bytes, every value in turn, starting at first.
Bytes sequence(std::size_t count, std::uint8_t first = 0) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// 64 characters of Base64: 48 bytes.
const std::string kFullLine(64, 'A');

TEST(Armor, WritesTheExactForm) {
    EXPECT_EQ(ArmorBlock(bytesOf("foobar")),
              "-----BEGIN KESTRUNE BLOCK-----\nZm9vYmFy\n-----END KESTRUNE BLOCK-----\n");
    EXPECT_EQ(ArmorBlock({}), "-----BEGIN KESTRUNE BLOCK-----\n-----END KESTRUNE BLOCK-----\n");

    // 48 bytes fill a line exactly; the 49th starts the next.
    const std::string text = ArmorBlock(Bytes(49, 0));
    EXPECT_EQ(text, "-----BEGIN KESTRUNE BLOCK-----\n" + kFullLine + "\nAA==\n" +
                        "-----END KESTRUNE BLOCK-----\n");
}

TEST(Armor, RoundTripsEveryLengthAroundLineBoundaries) {
    for (std::size_t length = 0; length <= 3 * kArmorBytesPerLine + 2; ++length) {
        const Bytes block = sequence(length, 7);
        const std::string text = ArmorBlock(block);
        ASSERT_EQ(text.back(), '\n');
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            ASSERT_LE(end - start, kArmorLineLength) << length;
        }
        const DearmoredBlock read = DearmorBlock(text);
        ASSERT_EQ(read.error, ArmorError::None) << length << "\n" << text;
        ASSERT_EQ(read.block, block);
    }
}

TEST(Armor, EncoderInPiecesWritesWhatTheWholeCallWrites) {
    const Bytes block = sequence(1000);
    const std::string whole = ArmorBlock(block);
    for (const std::size_t piece : {1, 2, 47, 48, 49, 97, 999}) {
        ArmorEncoder encoder;
        std::string text;
        for (std::size_t at = 0; at < block.size(); at += piece) {
            encoder.add(std::span(block).subspan(at, std::min(piece, block.size() - at)), text);
        }
        encoder.finish(text);
        EXPECT_EQ(text, whole) << piece;
    }
}

// What mail and chat programs do around a block, and what a broken block looks like.
TEST(Armor, ReadsVectors) {
    const std::string begin = "-----BEGIN KESTRUNE BLOCK-----";
    const std::string end = "-----END KESTRUNE BLOCK-----";
    const Bytes fortyNineZeros(49, 0);
    struct Vector {
        const char* what;
        std::string text;
        ArmorError error;
        std::size_t line;  // where the error is reported
        Bytes block;       // when there is no error
    };
    const Vector vectors[] = {
        {"plain", begin + "\nZm9vYmFy\n" + end + "\n", ArmorError::None, 0, bytesOf("foobar")},
        {"no final line break", begin + "\nZm9vYmFy\n" + end, ArmorError::None, 0,
         bytesOf("foobar")},
        {"CR LF", begin + "\r\n" + kFullLine + "\r\nAA==\r\n" + end + "\r\n", ArmorError::None, 0,
         fortyNineZeros},
        {"spaces and tabs around lines",
         "  " + begin + " \n\t" + kFullLine + "\t\n AA== \n" + end + "   ", ArmorError::None, 0,
         fortyNineZeros},
        {"text before and after, as in a mail",
         "Hi,\r\n\r\nhere it is:\r\n\r\n" + begin + "\r\nZm9vYmFy\r\n" + end +
             "\r\n\r\n-- \r\nSent from my phone\r\n",
         ArmorError::None, 0, bytesOf("foobar")},
        {"a reply that quotes the block",
         "Bob wrote:\n> " + begin + "\n> Zm9vYmFy\n> " + end + "\n", ArmorError::None, 0,
         bytesOf("foobar")},
        {"nested quoting, indentation and a BOM",
         "\xEF\xBB\xBF>> > " + begin + "\n>>   Zm9vYmFy\n  >" + end + "\n", ArmorError::None, 0,
         bytesOf("foobar")},
        {"CR only, as old Mac mail", "Hi\r" + begin + "\r" + kFullLine + "\rAA==\r" + end + "\r",
         ArmorError::None, 0, fortyNineZeros},
        {"a quoted block before the real one",
         "> " + begin + "\n" + begin + "\nZm9vYmFy\n" + end + "\n",
         ArmorError::SeveralBlocks,
         2,
         {}},
        {"empty block", begin + "\n" + end + "\n", ArmorError::None, 0, {}},

        {"empty text", "", ArmorError::NoBlock, 0, {}},
        {"no BEGIN line", "Zm9vYmFy\n" + end + "\n", ArmorError::NoBlock, 0, {}},
        {"BEGIN line with text in it",
         "x" + begin + "\nZm9vYmFy\n" + end + "\n",
         ArmorError::NoBlock,
         0,
         {}},
        {"missing END", begin + "\nZm9vYmFy\n", ArmorError::MissingEnd, 0, {}},
        {"cut off mid-line", begin + "\n" + kFullLine + "\nZm9v", ArmorError::MissingEnd, 0, {}},
        {"two blocks",
         begin + "\nZm9v\n" + end + "\n" + begin + "\nYmFy\n" + end + "\n",
         ArmorError::SeveralBlocks,
         4,
         {}},
        {"BEGIN inside a block",
         begin + "\nZm9v\n" + begin + "\nYmFy\n" + end + "\n",
         ArmorError::SeveralBlocks,
         3,
         {}},
        {"bad character", begin + "\nZm9v*mFy\n" + end + "\n", ArmorError::BadCharacter, 2, {}},
        {"space inside a line",
         begin + "\nZm9v YmFy\n" + end + "\n",
         ArmorError::BadCharacter,
         2,
         {}},
        {"non-ASCII",
         begin + "\nZm9v\xE4\xB8\xAD\x59\n" + end + "\n",
         ArmorError::BadCharacter,
         2,
         {}},
        {"padding left out", begin + "\nZm9vYg\n" + end + "\n", ArmorError::BadPadding, 2, {}},
        {"padding then more lines",
         begin + "\nZg==\nZm9v\n" + end + "\n",
         ArmorError::BadPadding,
         3,
         {}},
        {"non-zero pad bits", begin + "\nZh==\n" + end + "\n", ArmorError::NonZeroPadBits, 2, {}},
        {"short line before the last",
         begin + "\nZm9v\n" + kFullLine + "\n" + end + "\n",
         ArmorError::BadLineShape,
         3,
         {}},
        {"line of 68",
         begin + "\n" + kFullLine + "AAAA\n" + end + "\n",
         ArmorError::BadLineShape,
         2,
         {}},
        {"blank line inside",
         begin + "\n" + kFullLine + "\n\nAA==\n" + end + "\n",
         ArmorError::BadLineShape,
         3,
         {}},
        {"very long line inside",
         begin + "\n" + std::string(100000, 'A') + "\n" + end + "\n",
         ArmorError::BadLineShape,
         2,
         {}},
    };
    for (const Vector& v : vectors) {
        const DearmoredBlock read = DearmorBlock(v.text);
        EXPECT_EQ(read.error, v.error) << v.what;
        EXPECT_EQ(read.line, v.line) << v.what;
        EXPECT_EQ(read.block, v.block) << v.what;
        EXPECT_FALSE(ArmorErrorText(v.error).empty());

        // The streaming decoder, fed one character at a time, agrees; on an error it may have
        // given out some bytes, which is why DearmorBlock exists.
        ArmorDecoder decoder;
        Bytes out;
        for (const char c : v.text) decoder.add(std::string_view(&c, 1), out);
        EXPECT_EQ(decoder.finish(out), v.error) << v.what;
        EXPECT_EQ(decoder.errorLine(), v.line) << v.what;
        if (v.error == ArmorError::None) {
            EXPECT_EQ(out, v.block) << v.what;
        }
    }
}

TEST(Armor, LongTextAroundTheBlockIsSkipped) {
    const Bytes block = sequence(300);
    const std::string text =
        std::string(1'000'000, 'x') + "\n" + ArmorBlock(block) + std::string(1'000'000, 'y');
    const DearmoredBlock read = DearmorBlock(text);
    ASSERT_EQ(read.error, ArmorError::None);
    EXPECT_EQ(read.block, block);
}

TEST(Armor, LooksArmoredFromTheFirstBytes) {
    struct Case {
        const char* what;
        std::string input;
        bool armored;
    };
    const Case cases[] = {
        {"armored", ArmorBlock(bytesOf("foobar")), true},
        {"after blank lines and spaces", "\r\n\n  \t" + ArmorBlock(bytesOf("foobar")), true},
        {"only the BEGIN line so far", "-----BEGIN KESTRUNE BLOCK-----", true},
        {"BEGIN line with CR LF", "-----BEGIN KESTRUNE BLOCK----- \r\nZm9v", true},
        {"text before the block", "Hi\n" + ArmorBlock(bytesOf("foobar")), false},
        {"BEGIN line cut short", "-----BEGIN KESTRUNE BLO", false},
        {"more on the BEGIN line", "-----BEGIN KESTRUNE BLOCK-----x\n", false},
        {"another kind of armor", "-----BEGIN PGP MESSAGE-----\n", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LooksArmored(bytesOf(c.input)), c.armored) << c.what;
    }
}

// A real block, made by the encryptor, is never taken for armor, whatever its seed: its header
// bytes 1-3 XOR 5-7 are 0xFF, which no pair of ASCII characters gives.
TEST(Armor, RealBlocksNeverLookArmored) {
    const Bytes data = bytesOf("-----BEGIN KESTRUNE BLOCK-----\n");
    for (std::uint32_t uptime : {0u, 0x2D2D2D2Du, 0xD2D2D2D2u, 0xFFFFFFFFu}) {
        for (int mask = 2; mask <= 255; ++mask) {
            const Bytes block = DynamicEncrypt(data, "key", [&] {
                return BlockSeed{uptime, static_cast<std::uint8_t>(mask)};
            });
            ASSERT_FALSE(LooksArmored(block)) << uptime << " " << mask;
        }
    }
}

}  // namespace
}  // namespace kestrune
