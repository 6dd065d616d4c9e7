// The forms a file command reads and writes: the window's text form in pieces, and armored
// blocks in the shapes mail and chat leave them, found and decrypted through the pipeline.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "cipher/armor.h"
#include "cipher/dynamic_cipher.h"
#include "command/armor_problem.h"
#include "command/file_job.h"
#include "command/file_inspection.h"
#include "testing/run_cases.h"
#include "text/text_codec.h"
#include "text/text_form.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Each char becomes one byte, so UTF-8 text keeps its exact encoding.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// The text as the window's boxes hold it: every line break CR LF.
std::string withCrLf(std::string_view text) {
    std::string out;
    // A lone CR, a lone LF or a CR LF pair each become one CR LF. For example, "a\rb\r\nc\n"
    // becomes "a\r\nb\r\nc\r\n".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            // Skips the LF of a CR LF pair so the pair is not written as two breaks.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Goes through CR LF first and then drops every CR, so a lone CR also ends up as LF: "x\ry"
// becomes "x\r\ny" and then "x\ny". This is what the decoder is expected to return.
std::string withLf(std::string_view text) {
    std::string out = withCrLf(text);
    std::string lf;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\r') continue;
        lf += out[i];
    }
    return lf;
}

// Covers LF, CR LF and lone CR breaks, two-, three- and four-byte UTF-8 characters, and text made
// only of line breaks.
const char* const kTexts[] = {
    "plain ASCII\nsecond line\n",
    "Windows lines\r\nand a lone CR\rend",
    "你好，世界\n第二行",
    "emoji 😀🎉 and CJK Extension B 𠀀𪚥\n",
    "\r\n\r\n\n",
    "€ 0x80 and ¥ and ·",
};

// Pieces of 1, 2, 3 and 5 bytes cut inside multibyte characters and between the CR and LF of a
// pair, while 4096 takes each text at once. Every cut must give the same bytes as the window's CR
// LF form, and decoding must give the LF form.
TEST(TextForm, EncodesAsTheWindowInAnyPiecesAndDecodesBack) {
    for (const char* text : kTexts) {
        const std::vector<std::uint8_t> window = TextToBytes(withCrLf(text));
        for (const std::size_t pieceSize : {1u, 2u, 3u, 5u, 4096u}) {
            // The BOM is fed in but is absent from the expected window bytes, so the encoder must
            // drop it.
            const std::string input = std::string("\xEF\xBB\xBF") + text;  // a BOM is dropped
            TextFormEncoder encoder;
            std::vector<std::uint8_t> encoded;
            for (std::size_t at = 0; at < input.size(); at += pieceSize) {
                ASSERT_FALSE(
                    encoder.add(bytesOf(std::string_view(input).substr(at, pieceSize)), encoded));
            }
            ASSERT_FALSE(encoder.finish(encoded));
            EXPECT_EQ(encoded, window) << text << " in pieces of " << pieceSize;

            TextFormDecoder decoder;
            std::vector<std::uint8_t> decoded;
            for (std::size_t at = 0; at < encoded.size(); at += pieceSize) {
                // The last piece is clamped because subspan with a count running past the end is
                // undefined.
                decoder.add(
                    std::span(encoded).subspan(at, std::min(pieceSize, encoded.size() - at)),
                    decoded);
            }
            decoder.finish(decoded);
            EXPECT_EQ(std::string(decoded.begin(), decoded.end()), withLf(text))
                << text << " in pieces of " << pieceSize;
        }
    }
}

// Offsets count input bytes from the start, BOM included. 0xFF stands at 3, and the overlong pair
// follows three BOM bytes plus "ok", at 5. The cut-off sequence starts after the 15 characters of
// "cut at the end ", so it is known only once the input ends.
TEST(TextForm, RefusesBytesThatAreNotUtf8AtTheirOffset) {
    const struct {
        std::string text;
        std::uint64_t offset;
    } cases[] = {
        {"abc\xFF"
         "def",
         3},
        {"\xEF\xBB\xBF"
         "ok\xC0\xAF",
         5},  // overlong, after a BOM
        {"cut at the end \xE4\xBD", 15},
    };
    for (const auto& c : cases) {
        for (const std::size_t pieceSize : {1u, 4096u}) {
            TextFormEncoder encoder;
            std::vector<std::uint8_t> out;
            std::optional<std::uint64_t> bad;
            // Stops at the first reported offset, so later pieces cannot replace it.
            for (std::size_t at = 0; at < c.text.size() && !bad; at += pieceSize) {
                bad = encoder.add(bytesOf(std::string_view(c.text).substr(at, pieceSize)), out);
            }
            // A sequence cut off by the end of input is reported only by finish.
            if (!bad) bad = encoder.finish(out);
            EXPECT_EQ(bad, std::optional<std::uint64_t>(c.offset)) << c.text;
        }
    }
}

// The zero byte passes through unchanged, and only the CR LF becomes LF.
TEST(TextForm, KeepsZeroBytesThatTheWindowWouldCutAt) {
    const std::vector<std::uint8_t> bytes = {'a', 0, 'b', '\r', '\n'};
    TextFormDecoder decoder;
    std::vector<std::uint8_t> out;
    decoder.add(bytes, out);
    decoder.finish(out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{'a', 0, 'b', '\n'}));
}

// ---- armored blocks as mail and chat leave them ---------------------------------------------

const std::vector<std::uint8_t> kData = bytesOf("The meeting moves to Thursday.\n");

// The seed source always returns the same BlockSeed, so each shape wraps one known block of kData.
std::string armored() {
    return ArmorBlock(DynamicEncrypt(kData, "key", [] { return BlockSeed{0x00C0FFEEu, 77}; }));
}

// Each LF-ended line is rewritten as before + line + end. For example, "A\nB\n" with "> " and
// "\r\n" gives "> A\r\n> B\r\n". Text after the last LF is left out.
std::string eachLine(const std::string& text, const std::string& before, const std::string& end) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos;
         start = at + 1, at = text.find('\n', start)) {
        out += before + text.substr(start, at - start) + end;
    }
    return out;
}

struct Shape {
    const char* name;
    std::string text;
};

// Each shape is the same armored block as mail or chat may leave it: re-ended lines, a BOM, quoted
// or indented lines, or a long text before it.
std::vector<Shape> mailShapes() {
    const std::string block = armored();
    return {
        {"as written", block},
        {"byte-order mark", "\xEF\xBB\xBF" + block},
        {"CR LF", eachLine(block, "", "\r\n")},
        {"CR only", eachLine(block, "", "\r")},
        {"long letter before", std::string(100000, 'x') + "\n" + block},
        {"reply quoting", "Bob wrote:\n" + eachLine(block, "> ", "\n")},
        {"nested quoting", eachLine(block, "> > ", "\n")},
        {"tight quoting", eachLine(block, ">> ", "\r\n")},
        {"indented after text", "see below:\n" + eachLine(block, "    ", "\n") + "thanks\n"},
    };
}

class ArmorShapes : public ::testing::Test {
protected:
    // Every call writes to the same path "in", replacing the last shape. Binary mode keeps each CR
    // and line end exactly as built.
    fs::path write(const std::string& text) {
        const fs::path path = m_root.path() / "in";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    runcases::RunRoot m_root;
};

// Each shape must be taken for armor without forcing, and decrypting it with "key" must give back
// kData exactly.
TEST_F(ArmorShapes, AreFoundAndDecrypted) {
    for (const Shape& shape : mailShapes()) {
        const fs::path path = write(shape.text);
        FileInput input = FileInput::open(path);
        const InputInspection inspection = InspectInput(input, Direction::Decrypt);
        const auto choice = ChooseDecryption(inspection, DataForm::AsIs, false);
        ASSERT_TRUE(std::holds_alternative<DecryptionForms>(choice)) << shape.name;
        EXPECT_EQ(std::get<DecryptionForms>(choice).block, BlockForm::Armored) << shape.name;

        const fs::path target = m_root.path() / "out";
        FileOutput output = FileOutput::open(target, &input);
        StreamDecryptor decryptor(KeyTextFromUtf8("key"));
        const FileOutcome outcome =
            RunDecryption(input, output, decryptor, std::get<DecryptionForms>(choice), nullptr);
        // Prints the outcome's error text, when there is one, beside the shape name.
        ASSERT_EQ(outcome.status, FileOutcome::Status::Written)
            << shape.name << ": " << (outcome.error ? outcome.error->what() : "");
        std::ifstream in(target, std::ios::binary);
        EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), kData)
            << shape.name;
    }
}

TEST_F(ArmorShapes, DamageNamesItsLineAndTextWithoutABlockIsNotOne) {
    std::string damaged = armored();
    // This replaces the fifth character of the armor's second line.
    damaged[damaged.find('\n') + 5] = '*';  // in the first line of Base64, line 2
    const struct {
        const char* name;
        std::string text;
        InputKind kind;
        int armorError;
        std::uint64_t line;
    } cases[] = {
        {"damaged", "hello\n" + damaged, InputKind::DamagedArmor,
         static_cast<int>(ArmorError::BadCharacter), 3},
        {"plain text", "just a letter\nwith no block\n", InputKind::Text,
         static_cast<int>(ArmorError::NoBlock), 0},
    };
    for (const auto& c : cases) {
        FileInput input = FileInput::open(write(c.text));
        const InputInspection inspection = InspectInput(input, Direction::Decrypt);
        EXPECT_EQ(inspection.kind, c.kind) << c.name;
        const auto forms =
            std::get<DecryptionForms>(ChooseDecryption(inspection, DataForm::AsIs, false));
        FileOutput output = FileOutput::open(m_root.path() / "out", &input);
        StreamDecryptor decryptor("");
        const FileOutcome outcome = RunDecryption(input, output, decryptor, forms, nullptr);
        ASSERT_EQ(outcome.status, FileOutcome::Status::Failed) << c.name;
        EXPECT_EQ(outcome.error->reason(), std::error_code(c.armorError, ArmorProblemCategory()))
            << c.name;
        EXPECT_EQ(outcome.error->line(), c.line) << c.name;
        EXPECT_FALSE(fs::exists(m_root.path() / "out")) << c.name;
    }
}

// Armor whose block fails the check gets the same question as such bytes, before anything is
// written, wherever its BEGIN line stands in the first part.
TEST_F(ArmorShapes, ArmorWhoseBlockFailsTheCheckIsAskedAbout) {
    const Bytes noise = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0};
    FileInput input = FileInput::open(write("Hi,\n\n" + ArmorBlock(noise)));
    const InputInspection inspection = InspectInput(input, Direction::Decrypt);
    EXPECT_EQ(inspection.kind, InputKind::ArmoredNotABlock);
    // Without force the choice is the NotABlock error code. Forcing gives armored forms with the
    // header check turned off, so decryption goes ahead.
    EXPECT_EQ(std::get<std::error_code>(ChooseDecryption(inspection, DataForm::AsIs, false)),
              make_error_code(FileProblem::NotABlock));
    const auto forced =
        std::get<DecryptionForms>(ChooseDecryption(inspection, DataForm::AsIs, true));
    EXPECT_EQ(forced.block, BlockForm::Armored);
    EXPECT_FALSE(forced.checkHeader);
}

TEST_F(ArmorShapes, BinaryThatFailsTheCheckIsRefusedUnlessForced) {
    // The explicit length of 16 is needed because the literal holds zero bytes. Without it, the
    // string would stop at the first one.
    FileInput input = FileInput::open(write(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)));
    const InputInspection inspection = InspectInput(input, Direction::Decrypt);
    // This is the binary case of the refusal tested above: refused unless forced, and forced as
    // Binary with the header check off.
    EXPECT_EQ(inspection.kind, InputKind::NotABlock);
    EXPECT_EQ(std::get<std::error_code>(ChooseDecryption(inspection, DataForm::AsIs, false)),
              make_error_code(FileProblem::NotABlock));
    const auto forced =
        std::get<DecryptionForms>(ChooseDecryption(inspection, DataForm::AsIs, true));
    EXPECT_EQ(forced.block, BlockForm::Binary);
    EXPECT_FALSE(forced.checkHeader);
}

}  // namespace
}  // namespace kestrune
