// kestrune-cli's armored form: encrypt -a writes it, decrypt finds it by itself, whatever a mail
// put around it, and refuses it whole when it is damaged.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/cli/tests/scratch_folder.h"
#include "app/cli/tests/tool_process.h"
#include "cipher/armor.h"
#include "cipher/dynamic_cipher.h"
#include "testdata/armor_fixtures.h"

namespace kestrune::cli::testing {
namespace {

// Copies the bytes one for one into a std::string, so the armored output can be searched and cut
// as text.
std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(CliArmor, EncryptWritesTheArmoredFormAndDecryptReadsItBack) {
    // Three sizes, each a separate round trip under SCOPED_TRACE: a single byte, 48 bytes and
    // 300000 bytes.
    for (const std::size_t size : {std::size_t{1}, std::size_t{48}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        ScratchFolder folder;
        const Bytes data = patternBytes(size);
        writeBytes(folder.file("in"), data);
        ASSERT_EQ(
            runTool({"encrypt", "-a", "-o", folder.file("in.kes.txt"), folder.file("in")}).exitCode,
            0);
        const std::string armored = textOf(readBytes(folder.file("in.kes.txt")));
        // starts_with and ends_with mean the BEGIN line is the file's very first text and the END
        // line, with its line break, is its very last.
        EXPECT_TRUE(armored.starts_with(std::string(kArmorBeginLine) + "\n")) << armored;
        EXPECT_TRUE(armored.ends_with(std::string(kArmorEndLine) + "\n"));
        const DearmoredBlock block = DearmorBlock(armored);
        ASSERT_EQ(block.error, ArmorError::None);
        // The dearmored block is exactly the data plus kHeaderSize bytes, so for the 48-byte case
        // it is 48 + kHeaderSize.
        EXPECT_EQ(block.block.size(), size + kHeaderSize);
        // The test expects encrypt without -k or -p to have used the empty key text, so decrypting
        // with "" must give the data back.
        EXPECT_EQ(DynamicDecrypt(block.block, ""), data);

        // decrypt gets no armor option here and must recognise the armored file from its content
        // alone.
        ASSERT_EQ(
            runTool({"decrypt", "-o", folder.file("out"), folder.file("in.kes.txt")}).exitCode, 0);
        EXPECT_EQ(readBytes(folder.file("out")), data);
    }
}

// Each text is decrypted into a target holding old content, from a file and from standard input.
TEST(CliArmor, DecryptTakesWhatAMailDoesToABlockAndRefusesDamage) {
    ScratchFolder setup;
    const Bytes data = bytesOf("a short secret");
    writeBytes(setup.file("in"), data);
    ASSERT_EQ(runTool({"encrypt", "-a", "-o", setup.file("armored"), setup.file("in")}).exitCode,
              0);
    const std::string armored = textOf(readBytes(setup.file("armored")));
    // Each LF becomes CR LF, the way mail transport may rewrite line ends; the CR LF case below
    // also puts an indented blank line before it.
    std::string crlf;
    for (const char c : armored) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    std::string damaged = armored;
    // The character at kArmorBeginLine.size() + 5, a few characters past the BEGIN line's break,
    // becomes '*', which is outside the Base64 alphabet.
    damaged[kArmorBeginLine.size() + 5] = '*';
    // Everything before the END line. The text therefore stops right after the last body line.
    const std::string withoutEnd = armored.substr(0, armored.find(kArmorEndLine));
    // A second block from different data, so that armored + other holds two distinct blocks.
    writeBytes(setup.file("other"), bytesOf("another secret"));
    ASSERT_EQ(
        runTool({"encrypt", "-a", "-o", setup.file("other.txt"), setup.file("other")}).exitCode, 0);
    const std::string other = textOf(readBytes(setup.file("other.txt")));

    // Each case has a label for the trace, the text to decrypt, and a fragment its error must
    // contain. Two copies of the same block must still decrypt, while two different blocks are
    // refused.
    const struct {
        const char* what;
        std::string text;
        const char* says;  // nullptr: decrypts to data
    } cases[] = {
        {"as written", armored, nullptr},
        {"CR LF and indentation", "  \r\n" + crlf, nullptr},
        {"in a mail", "Hi,\n\nhere it is:\n\n" + armored + "\n-- \nAlice\n", nullptr},
        {"a character outside Base64", damaged, "a damaged armored block"},
        {"no END line", withoutEnd, "a damaged armored block"},
        {"two different blocks", armored + other, "more than one block"},
        {"the same block twice, as a mail's two parts", armored + "\n<pre>" + armored + "</pre>",
         nullptr},
    };
    for (const auto& c : cases) {
        // Each text is given once as a named file and once on standard input, because decrypt must
        // find the armor either way.
        for (const bool fromStandardInput : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << c.what << (fromStandardInput ? ", standard input" : ", file"));
            ScratchFolder folder;
            writeBytes(folder.file("text"), bytesOf(c.text));
            // The target already holds "old", so a refusal can be shown to leave it untouched.
            writeBytes(folder.file("out"), bytesOf("old"));
            ToolResult result;
            if (fromStandardInput) {
                // No input path is passed in this branch, so the tool reads the text from this
                // descriptor as its standard input.
                Fd text(::open(folder.file("text").c_str(), O_RDONLY | O_CLOEXEC));
                result = runTool({"decrypt", "-o", folder.file("out")}, Streams().from(text.fd));
            } else {
                result = runTool({"decrypt", "-o", folder.file("out"), folder.file("text")});
            }
            if (c.says == nullptr) {
                EXPECT_EQ(result.exitCode, 0) << result.errorText;
                EXPECT_EQ(readBytes(folder.file("out")), data);
            } else {
                EXPECT_EQ(result.exitCode, 1);
                EXPECT_NE(result.errorText.find(c.says), std::string::npos) << result.errorText;
                // A refusal writes exactly one line on standard error.
                EXPECT_EQ(std::count(result.errorText.begin(), result.errorText.end(), '\n'), 1);
                EXPECT_EQ(readBytes(folder.file("out")), bytesOf("old"));
                // Only the two files the test wrote remain, so no temporary file is left beside
                // the target.
                EXPECT_EQ(folder.entries(), (std::set<std::string>{"out", "text"}));
            }
        }
    }
}

// The table of armor as real mail and chat libraries pass it on (testdata/armor): each file
// decrypts to the data, with a note on standard error when it had no check line, or is refused
// with its reason and line, no --force hint, and nothing written.
TEST(CliArmor, FixturesOpenOrAreRefusedWithTheirReason) {
    using kestrune::testing::ArmorFixture;
    // Maps each refusing fixture outcome to a fragment its error must contain. An outcome missing
    // from this map fails the ASSERT further down.
    const std::map<std::string, std::string> says = {
        {"SeveralBlocks", "more than one block"},
        {"LengthMismatch", "a line was lost or added"},
        {"ChecksumMismatch", "a line was changed or moved"},
        {"BadCharacter", "'*' is not a Base64 character"},
        {"EmptyLine", "an empty line inside the block"},
        {"MissingEnd", "missing '-----END KESTRUNE BLOCK-----' line"},
        {"NoBlock", "neither a block nor holds an armored block"},
    };
    const std::string note = "could not be checked";
    const std::vector<ArmorFixture> fixtures = kestrune::testing::ReadArmorFixtures();
    // Requiring at least 20 fixtures keeps a table that failed to load, or lost entries, from
    // passing without checking anything.
    ASSERT_GE(fixtures.size(), 20u);
    const Bytes plain = bytesOf(kestrune::testing::ArmorFixturePlainText());
    for (const ArmorFixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.file);
        ScratchFolder folder;
        writeBytes(folder.file("out"), bytesOf("old"));
        // Each fixture is decrypted with the fixtures' key file into a target that holds "old".
        const ToolResult result = runTool(
            {"decrypt", "-k", kestrune::testing::ArmorFixtureKeyFile(), "-o", folder.file("out"),
             kestrune::testing::ArmorFixtureFolder() + "/" + fixture.file});
        if (fixture.opens()) {
            EXPECT_EQ(result.exitCode, 0) << result.errorText;
            EXPECT_EQ(readBytes(folder.file("out")), plain);
            // The note appears only for fixtures whose outcome is "unchecked". It is then the
            // single line on standard error; every other fixture that opens leaves standard error
            // empty.
            const bool noted = result.errorText.find(note) != std::string::npos;
            EXPECT_EQ(noted, fixture.outcome == "unchecked") << result.errorText;
            EXPECT_EQ(lineCount(result.errorText), noted ? 1u : 0u) << result.errorText;
            continue;
        }
        EXPECT_EQ(result.exitCode, 1);
        ASSERT_TRUE(says.contains(fixture.outcome)) << fixture.outcome;
        EXPECT_NE(result.errorText.find(says.at(fixture.outcome)), std::string::npos)
            << result.errorText;
        // A positive fixture.line means the message must cite that line as "at line N:"; when it
        // is zero, this check is skipped.
        if (fixture.line > 0) {
            EXPECT_NE(result.errorText.find("at line " + std::to_string(fixture.line) + ":"),
                      std::string::npos)
                << result.errorText;
        }
        EXPECT_EQ(result.errorText.find("--force"), std::string::npos) << result.errorText;
        EXPECT_EQ(lineCount(result.errorText), 1u) << result.errorText;
        EXPECT_EQ(readBytes(folder.file("out")), bytesOf("old"));
    }
}

// info says whether the check holds, or that older armor has none.
TEST(CliArmor, InfoSaysWhetherTheCheckHolds) {
    const std::string folder = kestrune::testing::ArmorFixtureFolder();
    ScratchFolder scratch;
    // For each file there is a fragment the text report must contain and one its --json object
    // must contain. For the damaged file, only a "line" field is required.
    const struct {
        const char* file;
        const char* says;
        const char* json;
    } cases[] = {
        {"plain.asc", "its check line holds", "\"checked\":true"},
        {"before-check-lines.asc", "no check line (older armor)", "\"checked\":false"},
        {"lost-middle-line.asc", "a line was lost or added", "\"line\":"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // info's standard output goes to a scratch file that is truncated for each case, so the
        // text read back comes from this run alone.
        const int text = ::open(scratch.file("info").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(text, 0);
        (void)runTool({"info", folder + "/" + c.file}, Streams().to(text));
        ::close(text);
        const std::string line = textOf(readBytes(scratch.file("info")));
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        // The JSON run gets its own scratch file, also truncated for each case.
        const int json = ::open(scratch.file("json").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        (void)runTool({"info", "--json", folder + "/" + c.file}, Streams().to(json));
        ::close(json);
        const std::string object = textOf(readBytes(scratch.file("json")));
        EXPECT_NE(object.find(c.json), std::string::npos) << object;
    }
}

// -a belongs to encrypt only. Given to decrypt, it is a usage error with exit status 2, and the
// message names the option.
TEST(CliArmor, ArmorIsAnEncryptOption) {
    ScratchFolder folder;
    writeBytes(folder.file("in"), bytesOf("data"));
    const ToolResult result = runTool({"decrypt", "-a", folder.file("in")});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.errorText.find("-a"), std::string::npos) << result.errorText;
}

}  // namespace
}  // namespace kestrune::cli::testing
