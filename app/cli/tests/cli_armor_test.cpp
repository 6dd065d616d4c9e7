// kestrune-cli's armored form: encrypt -a writes it, decrypt finds it by itself, whatever a mail
// put around it, and refuses it whole when it is damaged.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/cli/tests/scratch_folder.h"
#include "app/cli/tests/tool_process.h"
#include "cipher/armor.h"
#include "cipher/dynamic_cipher.h"

namespace kestrune::cli::testing {
namespace {

std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(CliArmor, EncryptWritesTheArmoredFormAndDecryptReadsItBack) {
    for (const std::size_t size : {std::size_t{1}, std::size_t{48}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        ScratchFolder folder;
        const Bytes data = patternBytes(size);
        writeBytes(folder.file("in"), data);
        ASSERT_EQ(
            runTool({"encrypt", "-a", "-o", folder.file("in.kes.txt"), folder.file("in")}).exitCode,
            0);
        const std::string armored = textOf(readBytes(folder.file("in.kes.txt")));
        EXPECT_TRUE(armored.starts_with(std::string(kArmorBeginLine) + "\n")) << armored;
        EXPECT_TRUE(armored.ends_with(std::string(kArmorEndLine) + "\n"));
        const DearmoredBlock block = DearmorBlock(armored);
        ASSERT_EQ(block.error, ArmorError::None);
        EXPECT_EQ(block.block.size(), size + kHeaderSize);
        EXPECT_EQ(DynamicDecrypt(block.block, ""), data);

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
    std::string crlf;
    for (const char c : armored) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    std::string damaged = armored;
    damaged[kArmorBeginLine.size() + 5] = '*';
    const std::string withoutEnd = armored.substr(0, armored.find(kArmorEndLine));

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
        {"two blocks", armored + armored, "a damaged armored block"},
    };
    for (const auto& c : cases) {
        for (const bool fromStandardInput : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << c.what << (fromStandardInput ? ", standard input" : ", file"));
            ScratchFolder folder;
            writeBytes(folder.file("text"), bytesOf(c.text));
            writeBytes(folder.file("out"), bytesOf("old"));
            ToolResult result;
            if (fromStandardInput) {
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
                EXPECT_EQ(std::count(result.errorText.begin(), result.errorText.end(), '\n'), 1);
                EXPECT_EQ(readBytes(folder.file("out")), bytesOf("old"));
                EXPECT_EQ(folder.entries(), (std::set<std::string>{"out", "text"}));
            }
        }
    }
}

TEST(CliArmor, ArmorIsAnEncryptOption) {
    ScratchFolder folder;
    writeBytes(folder.file("in"), bytesOf("data"));
    const ToolResult result = runTool({"decrypt", "-a", folder.file("in")});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.errorText.find("-a"), std::string::npos) << result.errorText;
}

}  // namespace
}  // namespace kestrune::cli::testing
