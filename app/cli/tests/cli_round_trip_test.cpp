// kestrune-cli as a user drives it: round trips through files and pipes, where the key comes
// from, blocks shared with the in-process cipher, and the command line itself.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/cli/tests/scratch_folder.h"
#include "app/cli/tests/tool_process.h"
#include "app/version.h"
#include "cipher/dynamic_cipher.h"
#include "text/text_codec.h"

namespace kestrune::cli::testing {
namespace {

// How the data reaches the tool and how the result leaves it.
enum class Via { Files, DashAndStdout, PipeAndStdout };

struct RoundTripCase {
    const char* name;
    Via via;
};

void PrintTo(const RoundTripCase& roundTrip, std::ostream* out) {
    *out << roundTrip.name;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {
protected:
    // Runs one command over input and returns its output.
    Bytes runThrough(const std::string& command, const Bytes& input,
                     std::vector<std::string> extra) {
        const std::string in = m_folder.file("in"), out = m_folder.file("out");
        std::vector<std::string> arguments{command};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        ToolResult result;
        switch (GetParam().via) {
            case Via::Files: {
                writeBytes(in, input);
                arguments.insert(arguments.end(), {"-o", out, in});
                result = runTool(arguments);
                break;
            }
            case Via::DashAndStdout: {
                writeBytes(in, input);
                Fd inFd(::open(in.c_str(), O_RDONLY | O_CLOEXEC));
                Fd outFd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
                arguments.push_back("-");
                result = runTool(arguments, Streams().from(inFd.fd).to(outFd.fd));
                break;
            }
            case Via::PipeAndStdout: {
                int ends[2];
                EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
                Fd readEnd(ends[0]), writeEnd(ends[1]);
                Fd outFd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
                ToolProcess tool(arguments, Streams().from(readEnd.fd).to(outFd.fd));
                readEnd.close();
                // Small writes, so the tool sees many short reads.
                for (std::size_t at = 0; at < input.size(); at += 4093) {
                    const std::size_t size = std::min<std::size_t>(4093, input.size() - at);
                    EXPECT_EQ(::write(writeEnd.fd, input.data() + at, size),
                              static_cast<ssize_t>(size));
                }
                writeEnd.close();
                result = tool.wait();
                break;
            }
        }
        EXPECT_EQ(result.exitCode, 0) << result.errorText;
        EXPECT_EQ(result.errorText, "");
        return readBytes(out);
    }

    ScratchFolder m_folder;
};

TEST_P(RoundTrip, GivesBackEveryLength) {
    writeBytes(m_folder.file("key"), bytesOf("round trip key\n"));
    const std::vector<std::string> key{"-k", m_folder.file("key")};
    // 1 and 9 sit at the format's edges; 2.5 MiB spans several of the tool's buffers.
    for (const std::size_t size : {std::size_t{1}, std::size_t{9}, std::size_t{5} << 19}) {
        const Bytes data = patternBytes(size, static_cast<std::uint32_t>(size));
        const Bytes block = runThrough("encrypt", data, key);
        ASSERT_EQ(block.size(), size + kHeaderSize);
        EXPECT_EQ(DynamicDecrypt(block, "round trip key"), data) << size;
        EXPECT_EQ(runThrough("decrypt", block, key), data) << size;
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, RoundTrip,
                         ::testing::Values(RoundTripCase{"Files", Via::Files},
                                           RoundTripCase{"DashAndStdout", Via::DashAndStdout},
                                           RoundTripCase{"PipeAndStdout", Via::PipeAndStdout}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// A key text that differs from keyText in one bit of its first byte: same length, and a
// different XOR of its bytes, so it decrypts every body byte differently. Shows that a match
// with keyText is no accident.
std::string neighbourOf(std::string keyText) {
    std::string key(EffectiveKeyText(keyText));
    key[0] = static_cast<char>(key[0] ^ 1);
    return key;
}

TEST(CliKey, KeyFileLosesExactlyOneTrailingLineBreak) {
    struct Case {
        const char* fileContent;
        const char* keyText;  // UTF-8, as typed in the window; empty means DefaultKeyText
    };
    const Case cases[] = {
        {"secret", "secret"},       {"secret\n", "secret"},   {"secret\r\n", "secret"},
        {"secret\n\n", "secret\n"}, {"secret\r", "secret\r"}, {" secret \n", " secret "},
        {"密钥\n", "密钥"},         {"ключ €\r\n", "ключ €"},
    };
    ScratchFolder folder;
    const Bytes data = patternBytes(64);
    writeBytes(folder.file("in"), data);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key file '" << c.fileContent << "'");
        writeBytes(folder.file("key"), bytesOf(c.fileContent));
        const ToolResult result = runTool(
            {"encrypt", "-k", folder.file("key"), "-o", folder.file("block"), folder.file("in")});
        ASSERT_EQ(result.exitCode, 0) << result.errorText;
        const Bytes block = readBytes(folder.file("block"));
        const std::string keyText = KeyTextFromUtf8(c.keyText);
        EXPECT_EQ(DynamicDecrypt(block, keyText), data);
        EXPECT_NE(DynamicDecrypt(block, neighbourOf(keyText)), data);
    }
}

// A key file with no key in it, or with text in another encoding, would silently make a key the
// user never chose (the public built-in one, or different bytes): refused, with what to do.
TEST(CliKey, KeyFileWithoutAKeyOrWithZeroBytesIsRefused) {
    const struct {
        std::string content;
        const char* says;
    } cases[] = {
        {"", "leave out -k and -p"},
        {"\n", "leave out -k and -p"},
        {"\r\n", "leave out -k and -p"},
        {"\xEF\xBB\xBF\n", "leave out -k and -p"},
        {std::string("k\0e\0y\0", 6), "--key-encoding"},  // UTF-16LE without its BOM
    };
    ScratchFolder folder;
    writeBytes(folder.file("in"), patternBytes(64));
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key file of " << c.content.size() << " bytes");
        writeBytes(folder.file("key"), bytesOf(c.content));
        const ToolResult result = runTool(
            {"encrypt", "-k", folder.file("key"), "-o", folder.file("block"), folder.file("in")});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.errorText.find(c.says), std::string::npos) << result.errorText;
        EXPECT_FALSE(std::filesystem::exists(folder.file("block")));
    }
}

TEST(CliKey, NoKeyMeansTheDefaultKeyText) {
    ScratchFolder folder;
    const Bytes data = patternBytes(100);
    writeBytes(folder.file("in"), data);
    ASSERT_EQ(runTool({"encrypt", "-o", folder.file("block"), folder.file("in")}).exitCode, 0);
    const Bytes block = readBytes(folder.file("block"));
    EXPECT_EQ(DynamicDecrypt(block, DefaultKeyText), data);
    EXPECT_NE(DynamicDecrypt(block, neighbourOf(std::string(DefaultKeyText))), data);
}

// The tool and the in-process cipher read each other's blocks, for a Chinese key whose
// code-page bytes (4) differ from its UTF-8 bytes (6).
TEST(CliBlockFormat, SharedWithTheInProcessCipher) {
    ScratchFolder folder;
    writeBytes(folder.file("key"), bytesOf("动态密钥\n"));
    const std::string keyText = KeyTextFromUtf8("动态密钥");
    const Bytes data = bytesOf("Text that both sides must agree on, byte for byte.");

    const Bytes madeInProcess = DynamicEncrypt(data, keyText, [] {
        return BlockSeed{0x12345678, 43};
    });
    writeBytes(folder.file("inProcess"), madeInProcess);
    ToolResult result = runTool({"decrypt", "-k", folder.file("key"), "-o",
                                 folder.file("decrypted"), folder.file("inProcess")});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    EXPECT_EQ(readBytes(folder.file("decrypted")), data);

    writeBytes(folder.file("plain"), data);
    result = runTool(
        {"encrypt", "-k", folder.file("key"), "-o", folder.file("byTool"), folder.file("plain")});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    const Bytes madeByTool = readBytes(folder.file("byTool"));
    EXPECT_EQ(DynamicDecrypt(madeByTool, keyText), data);
    // Each run starts its mask generator at a random state, but its header is one the
    // encryptor writes: lock word XOR stamp is NOT the mask byte, 2..255.
    ASSERT_GE(madeByTool.size(), kHeaderSize);
    std::uint32_t lockXorStamp = 0;
    for (std::size_t i = 4; i-- > 0;) {
        lockXorStamp =
            lockXorStamp << 8 | static_cast<std::uint32_t>(madeByTool[i] ^ madeByTool[4 + i]);
    }
    EXPECT_EQ(lockXorStamp & 0xFFFFFF00u, 0xFFFFFF00u);
    EXPECT_GE(~lockXorStamp & 0xFFu, 2u);
}

// The format carries no check, so a wrong key gives L - 8 wrong bytes and success.
TEST(CliBlockFormat, WrongKeyDecryptsWithoutComplaint) {
    ScratchFolder folder;
    const Bytes data = patternBytes(300);
    writeBytes(folder.file("block"), DynamicEncrypt(data, "right", [] { return BlockSeed{7, 9}; }));
    writeBytes(folder.file("key"), bytesOf("wrong"));
    const ToolResult result = runTool(
        {"decrypt", "-k", folder.file("key"), "-o", folder.file("out"), folder.file("block")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.errorText, "");
    const Bytes out = readBytes(folder.file("out"));
    EXPECT_EQ(out.size(), data.size());
    EXPECT_NE(out, data);
}

TEST(CliCommandLine, UsageErrorsExitTwoWithOneLine) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"scramble"},
        {"encrypt", "-x"},
        {"encrypt", "-k"},
        {"encrypt", "-k", ""},
        {"decrypt", "-o"},
        {"encrypt", "-k", "a", "-p"},
        {"decrypt", "-k", "a", "-k", "b"},
        {"encrypt", "-o", "a", "-o", "b"},
        {"encrypt", "first", "second"},
        {"--verbose"},
    };
    ScratchFolder folder;
    for (const auto& arguments : cases) {
        expectUsageError(arguments);
    }
}

TEST(CliCommandLine, HelpAndVersion) {
    ScratchFolder folder;
    Fd out(::open(folder.file("out").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"-h"}, {"encrypt", "-k", "key", "--help"}}) {
        ASSERT_EQ(ftruncate(out.fd, 0), 0);
        ASSERT_EQ(lseek(out.fd, 0, SEEK_SET), 0);
        const ToolResult result = runTool(arguments, Streams().to(out.fd));
        EXPECT_EQ(result.exitCode, 0);
        const Bytes text = readBytes(folder.file("out"));
        const std::string help(text.begin(), text.end());
        for (const char* option : {"-k KEYFILE", "--key-encoding NAME", "-p", "-a", "-t", "-n",
                                   "--force", "-o OUTPUT", "-O DIR", "--in-place", "[INPUT...]"}) {
            EXPECT_NE(help.substr(0, help.find("\n\n")).find(option), std::string::npos)
                << option << " missing from the usage lines";
        }
        EXPECT_NE(help.find("kestrune-cli info [--json] [FILE...]"), std::string::npos);
        // One line, so that nobody reads past it.
        EXPECT_NE(help.find("\nWarning: a legacy format that does not protect against a determined "
                            "attacker.\n"),
                  std::string::npos);
        // The page the package installs, not a README it does not.
        EXPECT_TRUE(help.ends_with("man kestrune-cli\n"));
        // Fits an 80-column terminal; counted in characters, not bytes.
        std::size_t lineStart = 0;
        while (lineStart < help.size()) {
            const std::size_t lineEnd = help.find('\n', lineStart);
            const std::string line = help.substr(lineStart, lineEnd - lineStart);
            const auto characters = std::count_if(line.begin(), line.end(), [](char c) {
                return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            });
            EXPECT_LE(characters, 80) << line;
            lineStart = lineEnd + 1;
        }
    }
    ASSERT_EQ(ftruncate(out.fd, 0), 0);
    ASSERT_EQ(lseek(out.fd, 0, SEEK_SET), 0);
    EXPECT_EQ(runTool({"--version"}, Streams().to(out.fd)).exitCode, 0);
    const Bytes version = readBytes(folder.file("out"));
    EXPECT_EQ(std::string(version.begin(), version.end()), "kestrune-cli " KESTRUNE_VERSION "\n");
}

// The README shows the tool's grammar as --help's usage lines, word for word.
TEST(CliCommandLine, ReadmeShowsTheUsageLinesOfHelp) {
    ScratchFolder folder;
    Fd out(::open(folder.file("out").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_EQ(runTool({"--help"}, Streams().to(out.fd)).exitCode, 0);
    const Bytes helpBytes = readBytes(folder.file("out"));
    const std::string help(helpBytes.begin(), helpBytes.end());
    const std::string usagePrefix = "Usage: ";
    const std::string indent(usagePrefix.size(), ' ');
    ASSERT_TRUE(help.starts_with(usagePrefix));
    // The usage lines without "Usage: " and the indent that lines them up under it.
    std::string usage;
    for (std::size_t at = usagePrefix.size(); at < help.find("\n\n");) {
        const std::size_t end = help.find('\n', at);
        std::string line = help.substr(at, end - at);
        if (line.starts_with(indent + "kestrune-cli")) {
            line.erase(0, indent.size());
        }
        usage += line + "\n";
        at = end + 1;
    }

    const Bytes readmeBytes = readBytes(KESTRUNE_README_PATH);
    const std::string readme(readmeBytes.begin(), readmeBytes.end());
    const std::string heading = "## The command-line tool\n\n```\n";
    const std::size_t start = readme.find(heading);
    ASSERT_NE(start, std::string::npos);
    const std::size_t blockStart = start + heading.size();
    const std::string block =
        readme.substr(blockStart, readme.find("```", blockStart) - blockStart);
    EXPECT_EQ(block, usage);
}

}  // namespace
}  // namespace kestrune::cli::testing
