/*
 * Tests the armor text format end to end. ArmorBlock and ArmorEncoder write a BEGIN line, Base64
 * lines, a check line holding the length and CRC-32, and an END line. DearmorBlock and the
 * streaming ArmorDecoder read that text back as mail, chat, quoted-printable and UTF-16 leave it,
 * and report an ArmorError with a line number. Crc32 is checked against a bitwise reference and
 * known answers, and LooksArmored and HoldsArmorBeginLine against sample inputs. Many tests feed
 * the same input whole and in pieces, because both paths must agree.
 */
#include "cipher/armor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cipher/dynamic_cipher.h"
#include "testdata/armor_fixtures.h"

namespace kestrune {
namespace {

// Copies the characters of text as bytes, with no terminator.
Bytes bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// count bytes, every value in turn, starting at first.
Bytes sequence(std::size_t count, std::uint8_t first = 0) {
    // The cast wraps past 255, so sequence(300, 0) runs 0..255 and then 0..43.
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// 64 characters of Base64: 48 bytes.
const std::string kFullLine(64, 'A');

// ASCII text as UTF-16 with a byte-order mark, as Notepad saves "Unicode".
std::string utf16(std::string_view ascii, bool littleEndian) {
    // The byte-order mark comes first, then each character as a two-byte unit, with its zero byte
    // after it (little-endian) or before it (big-endian).
    std::string text = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : ascii) {
        text += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return text;
}

// The check lines below are what Python gives for the same bytes:
//   '=' + base64.b64encode(struct.pack('<QI', len(data), zlib.crc32(data)))
TEST(Armor, WritesTheExactForm) {
    // Six bytes fill two Base64 groups exactly, so the body line has no padding; the check line is
    // the 16 characters of a 12-byte length-and-CRC record.
    EXPECT_EQ(ArmorBlock(bytesOf("foobar")),
              "-----BEGIN KESTRUNE BLOCK-----\nZm9vYmFy\n=BgAAAAAAAACVH/ae\n"
              "-----END KESTRUNE BLOCK-----\n");
    // An empty block has no body line. Its record is twelve zero bytes (length 0, CRC 0), which
    // Base64 writes as sixteen A's.
    EXPECT_EQ(ArmorBlock({}),
              "-----BEGIN KESTRUNE BLOCK-----\n=AAAAAAAAAAAAAAAA\n-----END KESTRUNE BLOCK-----\n");

    // 48 bytes fill a line exactly; the 49th starts the next.
    const std::string text = ArmorBlock(Bytes(49, 0));
    // The 49th zero byte on its own becomes AA plus two padding characters.
    EXPECT_EQ(text, "-----BEGIN KESTRUNE BLOCK-----\n" + kFullLine + "\nAA==\n=MQAAAAAAAAD1AJVS\n" +
                        "-----END KESTRUNE BLOCK-----\n");
}

// Bit by bit, as the polynomial defines it: what the table and the folding must agree with at
// every length and alignment.
std::uint32_t bitwiseCrc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        // 0u - (crc & 1u) is all ones when the bit shifted out is 1 and zero otherwise, so the
        // polynomial is XORed in only then, with no branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST(Crc32, AgreesWithTheBitwiseDefinition) {
    Bytes bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Multiplying and shifting turns the index into a repeatable, irregular byte pattern.
        bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    }
    // Offsets 0..16 move the start across alignments, and the lengths fall on each side of the 16,
    // 64 and 128 byte boundaries. The largest span, offset 16 plus 4983 bytes, ends at byte 4999,
    // inside the 5000.
    for (std::size_t offset = 0; offset < 17; ++offset) {
        const std::size_t lengths[] = {0, 1, 15, 16, 63, 64, 65, 79, 80, 127, 128, 129, 1000, 4983};
        for (const std::size_t length : lengths) {
            const auto part = std::span(bytes).subspan(offset, length);
            ASSERT_EQ(Crc32Of(part), bitwiseCrc32(part)) << offset << " " << length;
        }
    }
}

TEST(Crc32, KnownAnswersAndPieces) {
    // The CRC of nothing is 0, and 0xCBF43926 is the well-known check value of this CRC for the
    // digits 1 to 9.
    EXPECT_EQ(Crc32Of(bytesOf("")), 0u);
    EXPECT_EQ(Crc32Of(bytesOf("123456789")), 0xCBF43926u);
    EXPECT_EQ(Crc32Of(bytesOf("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
    const Bytes long_ = sequence(1000, 3);
    const std::uint32_t whole = Crc32Of(long_);
    // Piece sizes that do not divide 1000 leave a short last piece: with 333 the calls take 333,
    // 333, 333 and 1 bytes.
    const std::size_t pieces[] = {1, 7, 16, 17, 333};
    for (const std::size_t piece : pieces) {
        Crc32 crc;
        for (std::size_t at = 0; at < long_.size(); at += piece) {
            crc.update(std::span(long_).subspan(at, std::min(piece, long_.size() - at)));
        }
        EXPECT_EQ(crc.value(), whole) << piece;
    }
}

TEST(Armor, RoundTripsEveryLengthAroundLineBoundaries) {
    // Going up to 3 * kArmorBytesPerLine + 2 covers every remainder modulo 3, and so every amount
    // of Base64 padding, before and after each of three line boundaries.
    for (std::size_t length = 0; length <= 3 * kArmorBytesPerLine + 2; ++length) {
        const Bytes block = sequence(length, 7);
        const std::string text = ArmorBlock(block);
        ASSERT_EQ(text.back(), '\n');
        // end starts without a value and is set by the condition on each pass. The loop stops
        // after the last line break, which the assertion above makes the text's final character.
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
    // 47, 48 and 49 end pieces just before, at and just after the 48 bytes of a full line, so line
    // and group breaks fall inside, at and across piece boundaries.
    for (const std::size_t piece : {1, 2, 47, 48, 49, 97, 999}) {
        ArmorEncoder encoder;
        std::string text;
        for (std::size_t at = 0; at < block.size(); at += piece) {
            encoder.add(std::span(block).subspan(at, std::min(piece, block.size() - at)), text);
        }
        // Only after finish does text have to match the whole call's output.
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
        bool checked = false;
        // Identical repeats of a block are accepted. A second block that differs, even only in its
        // check line, gives SeveralBlocks at the line where it begins. BEGIN may follow other text
        // on its line. Two blanks between chat-joined lines are bad characters, and so is a
        // no-break space inside a line. A check line beginning =3D in otherwise plain armor is
        // read as it stands, and its record disagrees with the empty body's length.
        char32_t character = 0;  // BadCharacter: the one named
    };
    // foobar with its check line, and 49 zero bytes with theirs.
    const std::string checkedFoobar = begin + "\nZm9vYmFy\n=BgAAAAAAAACVH/ae\n" + end + "\n";
    const std::string zerosCheck = "=MQAAAAAAAAD1AJVS";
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
        {"BEGIN after text on its line", "Here it is: " + begin + "\nZm9vYmFy\n" + end + "\n",
         ArmorError::None, 0, bytesOf("foobar")},
        {"in an HTML part's <pre>", "<p>Hi</p><pre>" + begin + "\nZm9vYmFy\n" + end + "</pre>",
         ArmorError::None, 0, bytesOf("foobar")},
        {"with its check line", checkedFoobar, ArmorError::None, 0, bytesOf("foobar"), true},
        {"no-break, ideographic and em spaces around lines",
         "\u00A0\u00A0" + begin + "\u00A0\n\u3000Zm9vYmFy\u2003\n\u00A0" + end, ArmorError::None, 0,
         bytesOf("foobar")},
        {"zero-width spaces anywhere",
         "\u200B" + begin + "\n\u200BZm9v\u200BYmFy\uFEFF\n" + end + "\u200B", ArmorError::None, 0,
         bytesOf("foobar")},
        {"Unicode line and paragraph separators",
         begin + "\u2028" + kFullLine + "\u2028AA==\u2029" + zerosCheck + "\u2028" + end,
         ArmorError::None, 0, fortyNineZeros, true},
        {"UTF-16 little-endian", utf16(checkedFoobar, true), ArmorError::None, 0, bytesOf("foobar"),
         true},
        {"UTF-16 big-endian, CR LF", utf16("Hi\r\n" + begin + "\r\nZm9vYmFy\r\n" + end, false),
         ArmorError::None, 0, bytesOf("foobar")},
        {"lines joined by spaces, as in chat",
         "see: " + begin + " " + kFullLine + " AA== " + zerosCheck + " " + end + " bye",
         ArmorError::None, 0, fortyNineZeros, true},
        {"joined by no-break spaces, old armor",
         begin + "\u00A0" + kFullLine + "\u00A0AA==\u00A0" + end, ArmorError::None, 0,
         fortyNineZeros},
        {"quoted-printable padding and check line",
         begin + "\n" + kFullLine + "\nAA=3D=3D\n=3D" + zerosCheck.substr(1) + "\n" + end,
         ArmorError::None, 0, fortyNineZeros, true},
        {"quoted-printable soft break inside a line",
         begin + "\n" + kFullLine.substr(0, 40) + "=\n" + kFullLine.substr(40) + "\nAA=3D=3D\n" +
             end,
         ArmorError::None, 0, fortyNineZeros},
        {"quoted-printable no-break indentation",
         begin + "\n=C2=A0=C2=A0" + kFullLine + "\n=C2=A0=C2=A0AA=3D=3D\n" + end, ArmorError::None,
         0, fortyNineZeros},
        {"quoted-printable as a mail part says",
         "Content-Transfer-Encoding: quoted-printable\n\n" + begin + "\nZm9vYm=\r\nFy=20\n" + end,
         ArmorError::None, 0, bytesOf("foobar")},
        {"a check line that starts like an escape, not quoted-printable",
         begin + "\n=3DAAAAAAAAAAAAAA\n" + end,
         ArmorError::LengthMismatch,
         2,
         {}},
        {"the same block in a mail's text and HTML parts",
         checkedFoobar + "\n--b\n<html><pre>" + checkedFoobar + "</pre></html>\n", ArmorError::None,
         0, bytesOf("foobar"), true},
        {"the same old block twice",
         begin + "\nZm9vYmFy\n" + end + "\n> " + begin + "\n> Zm9vYmFy\n> " + end, ArmorError::None,
         0, bytesOf("foobar")},
        {"a second block that differs only in its check line",
         checkedFoobar + begin + "\nZm9vYmFy\n=BgAAAAAAAACVH/af\n" + end,
         ArmorError::SeveralBlocks,
         5,
         {}},
        {"lost line: length",
         begin + "\nZm9v\n=BgAAAAAAAACVH/ae\n" + end,
         ArmorError::LengthMismatch,
         3,
         {}},
        {"changed character: CRC",
         begin + "\nZm9vYmFz\n=BgAAAAAAAACVH/ae\n" + end,
         ArmorError::ChecksumMismatch,
         3,
         {}},
        {"damaged check line",
         begin + "\nZm9vYmFy\n=BgAAAAAAAACVH/a\n" + end,
         ArmorError::BadCheckLine,
         3,
         {}},
        {"Base64 after the check line",
         begin + "\nZm9v\n=BgAAAAAAAACVH/ae\nYmFy\n" + end,
         ArmorError::BadCheckLine,
         4,
         {}},
        {"two blanks between joined lines",
         begin + " " + kFullLine + "  AA== " + end,
         ArmorError::BadCharacter,
         1,
         {},
         false,
         U' '},
        {"a no-break space inside a line",
         begin + "\nZm9v\u00A0YmFy\n" + end,
         ArmorError::BadCharacter,
         2,
         {},
         false,
         U'\u00A0'},
        {"empty line after BEGIN", begin + "\n\nZm9vYmFy\n" + end, ArmorError::EmptyLine, 2, {}},
        {"empty quoted line",
         "> " + begin + "\n> Zm9v\n>\n> YmFy\n> " + end,
         ArmorError::EmptyLine,
         3,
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
        {"bad character",
         begin + "\nZm9v*mFy\n" + end + "\n",
         ArmorError::BadCharacter,
         2,
         {},
         false,
         U'*'},
        {"space inside a line",
         begin + "\nZm9v YmFy\n" + end + "\n",
         ArmorError::BadCharacter,
         2,
         {},
         false,
         U' '},
        {"non-ASCII",
         begin + "\nZm9v\xE4\xB8\xAD\x59\n" + end + "\n",
         ArmorError::BadCharacter,
         2,
         {},
         false,
         U'\u4E2D'},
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
         ArmorError::EmptyLine,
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
        EXPECT_EQ(read.checked, v.checked) << v.what;
        EXPECT_EQ(read.character, v.character) << v.what;
        // Every error, None included, must have a message.
        EXPECT_FALSE(ArmorErrorText(v.error).empty());

        // The streaming decoder, fed one character at a time, agrees; on an error it may have
        // given out some bytes, which is why DearmorBlock exists.
        ArmorDecoder decoder;
        Bytes out;
        // One character per call splits every line, UTF-16 unit, UTF-8 sequence and
        // quoted-printable escape across calls.
        for (const char c : v.text) decoder.add(std::string_view(&c, 1), out);
        // finish must report the same error and line as DearmorBlock once every character has gone
        // through add.
        EXPECT_EQ(decoder.finish(out), v.error) << v.what;
        EXPECT_EQ(decoder.errorLine(), v.line) << v.what;
        EXPECT_EQ(decoder.checked(), v.checked) << v.what;
        if (v.error == ArmorError::None) {
            EXPECT_EQ(out, v.block) << v.what;
        }
    }
}

// Whatever happens to one line of checked armor, the decoder never gives other bytes.
TEST(Armor, RefusesEveryLostMovedOrChangedLine) {
    // Five full lines plus ten bytes makes 250 bytes, so the last Base64 line holds 10 bytes as 16
    // characters ending in two padding characters.
    const Bytes block = sequence(5 * kArmorBytesPerLine + 10, 11);
    const std::string text = ArmorBlock(block);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 9u);  // BEGIN, 6 lines of Base64, the check line, END
    const auto join = [](const std::vector<std::string>& parts) {
        std::string joined;
        for (const std::string& part : parts) joined += part + "\n";
        return joined;
    };
    struct Damage {
        std::string what;
        std::vector<std::string> lines;
        ArmorError error;
    };
    std::vector<Damage> damages;
    // Indices 1 to 6 are the Base64 lines; 0 is BEGIN, 7 the check line and 8 END.
    for (std::size_t i = 1; i <= 6; ++i) {
        auto lost = lines;
        lost.erase(lost.begin() + static_cast<std::ptrdiff_t>(i));
        damages.push_back(
            {"line " + std::to_string(i) + " lost", lost, ArmorError::LengthMismatch});
        auto doubled = lines;
        doubled.insert(doubled.begin() + static_cast<std::ptrdiff_t>(i), lines[i]);
        damages.push_back({"line " + std::to_string(i) + " twice", doubled,
                           i == 6 ? ArmorError::BadPadding : ArmorError::LengthMismatch});
        auto changed = lines;
        changed[i][3] = changed[i][3] == 'A' ? 'B' : 'A';
        damages.push_back(
            {"line " + std::to_string(i) + " changed", changed, ArmorError::ChecksumMismatch});
        if (i < 5) {
            auto swapped = lines;
            std::swap(swapped[i], swapped[i + 1]);
            damages.push_back(
                {"lines " + std::to_string(i) + " and " + std::to_string(i + 1) + " swapped",
                 swapped, ArmorError::ChecksumMismatch});
        }
    }
    for (const Damage& damage : damages) {
        const DearmoredBlock read = DearmorBlock(join(damage.lines));
        EXPECT_EQ(read.error, damage.error) << damage.what;
        if (damage.error == ArmorError::LengthMismatch ||
            damage.error == ArmorError::ChecksumMismatch) {
            // Lines count from 1 and the check line is second to last, so its number is the line
            // count minus one: 8 for the undamaged 9.
            EXPECT_EQ(read.line, damage.lines.size() - 1) << damage.what;  // the check line
        }
    }
    // Undamaged, the same lines read back whole and checked.
    const DearmoredBlock read = DearmorBlock(join(lines));
    EXPECT_EQ(read.block, block);
    EXPECT_TRUE(read.checked);
}

// Every byte value at every place of a whole line: the whole-line path takes exactly the
// Base64 alphabet, with its values, and leaves everything else to the character path.
TEST(Armor, WholeLinesTakeExactlyTheAlphabet) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string begin = std::string(kArmorBeginLine) + "\n";
    const std::string end = std::string(kArmorEndLine) + "\n";
    // Tries each byte value at each place in a line of A's, which are all zero bits. An alphabet
    // character must decode to its 6-bit value at bit place * 6, and anything else must fail.
    for (int value = 0; value < 256; ++value) {
        const auto c = static_cast<char>(value);
        const std::size_t at = alphabet.find(c);
        for (std::size_t place = 0; place < kArmorLineLength; ++place) {
            std::string line(kArmorLineLength, 'A');
            line[place] = c;
            // Two lines, so that the first is read whole whatever the second does.
            const DearmoredBlock read = DearmorBlock(begin + line + "\n" + kFullLine + "\n" + end);
            if (at == std::string::npos) {
                ASSERT_NE(read.error, ArmorError::None) << value << " at " << place;
                continue;
            }
            ASSERT_EQ(read.error, ArmorError::None) << value << " at " << place;
            // Worked case: '/' (value 63) at place 1 sets bits 6 to 11, so the first byte becomes
            // 0x03 and the second 0xF0. The second, all-A line adds 48 more zero bytes.
            Bytes expected(2 * kArmorBytesPerLine, 0);
            const std::size_t bit = place * 6;
            for (std::size_t k = 0; k < 6; ++k) {
                if ((at >> (5 - k) & 1) != 0) {
                    // Bits are numbered from the top of each byte, as Base64 packs them.
                    expected[(bit + k) / 8] |= static_cast<std::uint8_t>(0x80 >> ((bit + k) % 8));
                }
            }
            ASSERT_EQ(read.block, expected) << value << " at " << place;
        }
    }
}

// A large block in uneven pieces, and with CR LF: the whole-line path and the character path meet
// anywhere in a line.
TEST(Armor, LargeBlockInUnevenPieces) {
    // 100000 bytes makes 2083 full lines of 48 plus a 16-byte last line.
    const Bytes block = sequence(100'000, 5);
    std::string text = ArmorBlock(block);
    std::string crlf;
    // Each LF becomes CR LF, so the same armor is also read with two-byte line ends.
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string* form : {&text, &crlf}) {
        // 64, 65 and 66 are one line with no end, with LF and with CR LF, so piece edges drift
        // across line starts. 1 << 20 is longer than either form, so the whole text goes in one
        // call.
        const std::size_t pieces[] = {1, 64, 65, 66, 4093, 1 << 20};
        for (const std::size_t piece : pieces) {
            ArmorDecoder decoder;
            Bytes out;
            for (std::size_t at = 0; at < form->size(); at += piece) {
                ASSERT_EQ(decoder.add(std::string_view(*form).substr(at, piece), out),
                          ArmorError::None);
            }
            ASSERT_EQ(decoder.finish(out), ArmorError::None) << piece;
            EXPECT_TRUE(decoder.checked());
            EXPECT_EQ(out, block) << piece;
        }
    }
}

// Gives enumerator names as the fixture table writes outcomes, so a mismatch prints a readable
// name.
std::string nameOf(ArmorError error) {
    switch (error) {
        case ArmorError::None:
            return "None";
        case ArmorError::NoBlock:
            return "NoBlock";
        case ArmorError::MissingEnd:
            return "MissingEnd";
        case ArmorError::SeveralBlocks:
            return "SeveralBlocks";
        case ArmorError::BadLineShape:
            return "BadLineShape";
        case ArmorError::BadCharacter:
            return "BadCharacter";
        case ArmorError::BadPadding:
            return "BadPadding";
        case ArmorError::NonZeroPadBits:
            return "NonZeroPadBits";
        case ArmorError::EmptyLine:
            return "EmptyLine";
        case ArmorError::LengthMismatch:
            return "LengthMismatch";
        case ArmorError::ChecksumMismatch:
            return "ChecksumMismatch";
        case ArmorError::BadCheckLine:
            return "BadCheckLine";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

// The table of armor as Python's email and quopri, chat joins and Notepad pass it on: each file
// gives block.kes (checked or not) or its reason and line, whole and in pieces of 7 bytes.
TEST(Armor, ReadsTheFixtures) {
    using kestrune::testing::ArmorFixture;
    // block.kes is the block that every accepted fixture must give back.
    const std::string block = kestrune::testing::ReadArmorFixtureFile("block.kes");
    ASSERT_FALSE(block.empty());
    const std::vector<ArmorFixture> fixtures = kestrune::testing::ReadArmorFixtures();
    ASSERT_GE(fixtures.size(), 20u);
    for (const ArmorFixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.file);
        const std::string text = kestrune::testing::ReadArmorFixtureFile(fixture.file);
        ASSERT_FALSE(text.empty());
        const DearmoredBlock read = DearmorBlock(text);
        // For a fixture that opens, only the outcome "checked" expects a verified check line.
        if (fixture.opens()) {
            EXPECT_EQ(nameOf(read.error), "None");
            EXPECT_EQ(read.block, bytesOf(block));
            EXPECT_EQ(read.checked, fixture.outcome == "checked");
        } else {
            EXPECT_EQ(nameOf(read.error), fixture.outcome);
            EXPECT_EQ(read.line, fixture.line);
        }
        ArmorDecoder decoder;
        Bytes out;
        // Pieces of 7 bytes split markers, UTF-16 units and line ends at shifting places. The
        // results of add are dropped because finish must report the same error.
        for (std::size_t at = 0; at < text.size(); at += 7) {
            (void)decoder.add(std::string_view(text).substr(at, 7), out);
        }
        EXPECT_EQ(decoder.finish(out), read.error);
        EXPECT_EQ(decoder.errorLine(), read.line);
    }
}

TEST(Armor, LongTextAroundTheBlockIsSkipped) {
    const Bytes block = sequence(300);
    // A million characters come before and after the block; the block's own final line break
    // separates the trailing y's from its END line.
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
    // The block may follow only whitespace (Unicode spaces, line separators and a UTF-16
    // byte-order mark included) or text on the BEGIN line itself. Text on an earlier line, a cut
    // or extended BEGIN line and other armor are refused.
    const Case cases[] = {
        {"armored", ArmorBlock(bytesOf("foobar")), true},
        {"after blank lines and spaces", "\r\n\n  \t" + ArmorBlock(bytesOf("foobar")), true},
        {"only the BEGIN line so far", "-----BEGIN KESTRUNE BLOCK-----", true},
        {"BEGIN line with CR LF", "-----BEGIN KESTRUNE BLOCK----- \r\nZm9v", true},
        {"text before the block", "Hi\n" + ArmorBlock(bytesOf("foobar")), false},
        {"BEGIN line cut short", "-----BEGIN KESTRUNE BLO", false},
        {"more on the BEGIN line", "-----BEGIN KESTRUNE BLOCK-----x\n", false},
        {"another kind of armor", "-----BEGIN PGP MESSAGE-----\n", false},
        {"text before BEGIN on its line", "Here: " + ArmorBlock(bytesOf("foobar")), true},
        {"UTF-16 with a BOM", utf16(ArmorBlock(bytesOf("foobar")), true), true},
        {"UTF-16 text before the block", utf16("Hi\r\n" + ArmorBlock(bytesOf("foobar")), false),
         false},
        {"no-break spaces and a line separator first",
         "\u00A0\u2028\u3000" + ArmorBlock(bytesOf("foobar")), true},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LooksArmored(bytesOf(c.input)), c.armored) << c.what;
    }
}

TEST(Armor, HoldsArmorBeginLineAsTheDecoderReadsIt) {
    const std::string armor = ArmorBlock(bytesOf("foobar"));
    struct Case {
        const char* what;
        std::string input;
        bool holds;
    };
    // Unlike LooksArmored, the BEGIN line may come after any text, quoting or earlier lines, but
    // nothing may follow it on its own line. UTF-16 is recognised only with a byte-order mark.
    const Case cases[] = {
        {"after lines of text", "Hi\n\nsee below\n" + armor, true},
        {"after text on its line", "see: " + armor, true},
        {"quoted", "> > " + armor, true},
        {"UTF-16 big-endian", utf16("Hi\n" + armor, false), true},
        {"the marker alone at the end", "Hi\n" + std::string(kArmorBeginLine), true},
        {"more on the marker's line", std::string(kArmorBeginLine) + "x\nZm9v\n", false},
        {"no marker", "Hi\n-----END KESTRUNE BLOCK-----\n", false},
        {"UTF-16 without a BOM", utf16(armor, true).substr(2), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HoldsArmorBeginLine(bytesOf(c.input)), c.holds) << c.what;
    }
}

// A real block, made by the encryptor, is never taken for armor, whatever its seed: its header
// bytes 1-3 XOR 5-7 are 0xFF, which no pair of ASCII characters gives.
TEST(Armor, RealBlocksNeverLookArmored) {
    const Bytes data = bytesOf("-----BEGIN KESTRUNE BLOCK-----\n");
    // Masks run through 2..255, every value MaskGenerator yields, with uptimes at both extremes
    // and two repeated-byte patterns.
    for (std::uint32_t uptime : {0u, 0x2D2D2D2Du, 0xD2D2D2D2u, 0xFFFFFFFFu}) {
        for (int mask = 2; mask <= 255; ++mask) {
            // Fixing the seed makes each block depend only on the uptime and mask under test.
            const Bytes block = DynamicEncrypt(data, "key", [&] {
                return BlockSeed{uptime, static_cast<std::uint8_t>(mask)};
            });
            ASSERT_FALSE(LooksArmored(block)) << uptime << " " << mask;
        }
    }
}

}  // namespace
}  // namespace kestrune
