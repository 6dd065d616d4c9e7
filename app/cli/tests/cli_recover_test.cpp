// `kestrune-cli recover` as a user runs it: the key it prints, saved in a key file, decrypts the
// block with `decrypt -k`; armored blocks and --json alike; random data gets no key.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/cli/tests/scratch_folder.h"
#include "app/cli/tests/tool_process.h"
#include "cipher/armor.h"
#include "cipher/dynamic_cipher.h"
#include "text/text_codec.h"

namespace kestrune::cli::testing {
namespace {

// Captured pairs a finished tool run with everything the tool wrote to standard output, copied
// byte for byte into a string.
struct Captured {
    ToolResult result;
    std::string output;
};

// Standard output goes to a scratch file truncated on open; it is read back only after runTool
// returns, then deleted, so each call sees only its own run's output.
Captured runCapturing(const ScratchFolder& folder, const std::vector<std::string>& arguments) {
    const std::string path = folder.file(".stdout");
    Fd out(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    Captured captured{runTool(arguments, Streams().to(out.fd)), ""};
    const Bytes bytes = readBytes(path);
    captured.output.assign(bytes.begin(), bytes.end());
    std::filesystem::remove(path);
    return captured;
}

// The text between the first `after` and the next quote.
std::string quotedAfter(const std::string& text, const std::string& after) {
    // Returns an empty string when `after` does not occur; `after` must not be empty, since its
    // last character picks the closing quote.
    const std::size_t start = text.find(after);
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t from = start + after.size();
    // The closing quote matches the one `after` ends with: a double quote after '"', otherwise a
    // single quote. Example: text "key 'abc'\n" with after "key '" gives start 0, from 5, the
    // quote at 8, so "abc". With no closing quote the find gives npos and the rest of the text is
    // returned.
    return text.substr(from, text.find('"' == after.back() ? '"' : '\'', from) - from);
}

// Several lines plus a Chinese line, so the plain text is not pure ASCII and recover must still
// report it as UTF-8.
const std::string kLetter =
    "Dear Li Wei,\n\nThe meeting moves to Thursday at ten. Please bring the budget figures and "
    "the new plan for the spring.\n\n会议改到星期四上午十点。\n";

TEST(CliRecover, PrintsAKeyThatDecryptsTheBlock) {
    ScratchFolder folder;
    const Bytes data = bytesOf(kLetter);
    // A fixed seed makes the block the same on every run; the key mixes Chinese and ASCII
    // characters.
    const Bytes block = DynamicEncrypt(data, KeyTextFromUtf8("我忘了这个很长的密码 forgotten"), [] {
        return BlockSeed{0x2468ACE0, 99};
    });
    struct Case {
        const char* name;
        std::string content;
    };
    const std::string armor = ArmorBlock(block);
    std::string crOnly = armor;
    // Every line feed becomes a carriage return, so the armor lines end in CR alone.
    std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
    std::string quotedMail;
    // Quoted lines are added until the text reaches 70 << 10 = 71680 bytes, so the armor starts
    // far into the file.
    while (quotedMail.size() < (std::size_t{70} << 10)) {
        quotedMail += "> " + kLetter.substr(0, kLetter.find('\n')) + "\n";
    }
    // Armor as decrypt reads it, in each shape that recover once refused or hung on.
    const Case cases[] = {
        {"letter.kes", std::string(block.begin(), block.end())},
        {"letter.asc", "From: li@example.org\n\n" + armor},
        {"cr-only.asc", crOnly},
        {"no-final-break.asc", armor.substr(0, armor.size() - 1)},
        {"after-long-mail.asc", quotedMail + "\n" + armor},
    };
    // Each shape runs three times: recover as text, recover --json, and decrypt with the printed
    // key. Both recover runs must give the same key, and decryption must restore kLetter exactly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(folder.file(c.name), bytesOf(c.content));
        const Captured text = runCapturing(folder, {"recover", folder.file(c.name)});
        EXPECT_EQ(text.result.exitCode, 0) << text.result.errorText;
        EXPECT_NE(text.output.find(": found a key (sure)\n  key '"), std::string::npos)
            << text.output;
        EXPECT_NE(text.output.find("text in UTF-8"), std::string::npos) << text.output;
        // The key is the text between "key '" and the next single quote.
        const std::string key = quotedAfter(text.output, "key '");
        ASSERT_FALSE(key.empty()) << text.output;

        const Captured json = runCapturing(folder, {"recover", "--json", folder.file(c.name)});
        EXPECT_EQ(json.result.exitCode, 0);
        EXPECT_NE(json.output.find("\"certainty\":\"sure\",\"found\":true"), std::string::npos)
            << json.output;
        EXPECT_EQ(quotedAfter(json.output, "\"key\":\""), key);

        // The key is written with no trailing line break, so the key file holds exactly the
        // printed text.
        writeBytes(folder.file("found.key"), bytesOf(key));
        const Captured decrypted =
            runCapturing(folder, {"decrypt", "-k", folder.file("found.key"), folder.file(c.name)});
        EXPECT_EQ(decrypted.result.exitCode, 0) << decrypted.result.errorText;
        EXPECT_EQ(decrypted.output, kLetter);
    }
}

TEST(CliRecover, ClaimsNoKeyForRandomDataAndGoesOnAfterAFailure) {
    ScratchFolder folder;
    // A fixed seed gives the same noise bytes on every run.
    std::mt19937 generator(7);
    Bytes noise(2000);
    for (std::uint8_t& byte : noise) {
        byte = static_cast<std::uint8_t>(generator());
    }
    writeBytes(folder.file("noise.kes"), DynamicEncrypt(noise, "k", [] {
                   return BlockSeed{1000, 5};
               }));
    writeBytes(folder.file("plain.txt"), bytesOf(kLetter));
    const Captured run =
        runCapturing(folder, {"recover", folder.file("plain.txt"), folder.file("noise.kes")});
    // Exit code 1 because plain.txt fails. Its single error line names it, while noise.kes is
    // still reported on standard output, so the failure does not stop the later file.
    EXPECT_EQ(run.result.exitCode, 1);
    EXPECT_EQ(lineCount(run.result.errorText), 1u) << run.result.errorText;
    EXPECT_NE(run.result.errorText.find("plain.txt"), std::string::npos);
    EXPECT_NE(run.output.find("noise.kes: nothing looks right"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("found a key"), std::string::npos) << run.output;
}

// -O writes what the best key opens, through decrypt's plan and pipeline: named without .kes,
// and never over an input.
TEST(CliRecover, WritesTheDataItFoundWhereDecryptWould) {
    ScratchFolder folder;
    writeBytes(folder.file("letter.txt.kes"), DynamicEncrypt(bytesOf(kLetter), "lost key", [] {
                   return BlockSeed{4242, 9};
               }));
    // The target folder must exist first; -O names the output after the input without its .kes
    // ending.
    std::filesystem::create_directory(folder.file("out"));
    const Captured run =
        runCapturing(folder, {"recover", "-O", folder.file("out"), folder.file("letter.txt.kes")});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.errorText;
    EXPECT_EQ(readBytes(folder.file("out/letter.txt")), bytesOf(kLetter));

    // An output path equal to the input must be refused before anything is written over it.
    const Captured ontoInput = runCapturing(
        folder, {"recover", "-o", folder.file("letter.txt.kes"), folder.file("letter.txt.kes")});
    EXPECT_EQ(ontoInput.result.exitCode, 1);
    EXPECT_NE(ontoInput.result.errorText.find("is the input itself"), std::string::npos);
}

TEST(CliRecover, RefusesOptionsItHasNoUseFor) {
    // Each line passes one option recover does not take: a key file, output to standard output, -O
    // with standard input, and --force.
    expectUsageError({"recover", "-k", "key.txt", "x.kes"});
    expectUsageError({"recover", "-o", "-", "x.kes"});
    expectUsageError({"recover", "-O", "out", "-"});
    expectUsageError({"recover", "--force", "x.kes"});
}

}  // namespace
}  // namespace kestrune::cli::testing
