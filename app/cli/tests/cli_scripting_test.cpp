// kestrune-cli as scripts and careful users drive it: info, several files with -O, in-place only
// when asked, key files in other encodings, the key prompt, distinct blocks per run, the
// known-answer vectors, help and version that cannot be written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/tests/pseudo_terminal.h"
#include "app/cli/tests/scratch_folder.h"
#include "app/cli/tests/tool_process.h"
#include "cipher/armor.h"
#include "cipher/block_header.h"
#include "cipher/dynamic_cipher.h"
#include "testdata/known_answer_vectors.h"
#include "text/text_codec.h"

namespace kestrune::cli::testing {
namespace {

// Drives the kestrune-cli binary as a child process through runTool and ToolProcess, one test per
// behaviour a script or a careful user relies on. Each test builds its files in a fresh
// ScratchFolder, assembles an argument list with real paths in place of short names, runs the
// tool, and checks the exit status, the standard error text, the files written and the folder's
// entries afterwards. Blocks the tool must accept are made in-process with blockOf from a fixed
// uptime and mask, so tests know the header values info must report. Tests that need a terminal
// use a PseudoTerminal and skip when none can be opened.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Copies the bytes one for one into a string, with no decoding; used to compare captured output as
// text and to hold blocks in a set of strings.
std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Runs the tool with standard output into a file and returns that output with the result.
struct Captured {
    // Exit status and standard error text of the run.
    ToolResult result;
    // Everything the tool wrote to standard output, read back from the capture file.
    std::string output;
};

// Standard output goes to a .stdout file in the folder, truncated for every call, and input is
// handed to Streams().from unchanged. The file is removed before returning, so it never appears in
// a later folder.entries() check.
Captured runCapturing(const ScratchFolder& folder, const std::vector<std::string>& arguments,
                      int input = -1) {
    const std::string path = folder.file(".stdout");
    Fd out(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    Captured captured{runTool(arguments, Streams().from(input).to(out.fd)), ""};
    // Read only after runTool has returned with its exit code, so the run has finished writing.
    captured.output = textOf(readBytes(path));
    std::filesystem::remove(path);
    return captured;
}

// Supplies the seed through the callback instead of letting DynamicEncrypt draw one, so the uptime
// and mask in the header are the ones given here.
Bytes blockOf(const Bytes& data, const std::string& keyText, std::uint32_t uptime,
              std::uint8_t mask) {
    return DynamicEncrypt(data, keyText, [&] { return BlockSeed{uptime, mask}; });
}

// ---- info -----------------------------------------------------------------------------------

TEST(CliInfo, TellsBlocksFromOtherFiles) {
    struct Case {
        const char* what;
        Bytes content;
        int exitCode;
        const char* says;  // after "NAME: "
    };
    // A genuine header, cut to its first 8 bytes below, shows the size rule is applied first: the
    // message reports the length, not a failed header check.
    const Bytes realHeader = blockOf(patternBytes(1), "k", 0x12345678, 43);
    // 0x12345678 is 305419896 ms, which is 5090 whole minutes, or 3 d 12 h 50 min; the remaining
    // 19.896 s are dropped. The ten bytes of the fifth case pass the 9-byte minimum and so reach
    // the header check, which refuses them.
    const Case cases[] = {
        {"block", blockOf(patternBytes(100), "k", 0x12345678, 43), 0,
         "block, 100 bytes of data, mask 43, made 3 d 12 h 50 min after its machine started "
         "(uptime 305419896 ms)"},
        {"smallest block", blockOf(bytesOf("x"), "", 0, 2), 0,
         "block, 1 byte of data, mask 2, made 0 d 0 h 0 min after its machine started "
         "(uptime 0 ms)"},
        {"armored block in a mail",
         bytesOf("Hi,\n\n" + ArmorBlock(blockOf(patternBytes(100), "k", 0x12345678, 43)) +
                 "-- \nAlice\n"),
         0,
         "armored block, 100 bytes of data, mask 43, made 3 d 12 h 50 min after its machine "
         "started (uptime 305419896 ms); its check line holds"},
        {"plain text", bytesOf("Hello, this is a plain text file.\n"), 1,
         "not a block (text without an armored block)"},
        {"bytes that fail the check", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}, 1,
         "not a block (its header fails the block check)"},
        {"a real header and nothing else", Bytes(realHeader.begin(), realHeader.begin() + 8), 1,
         "not a block (8 bytes; a block has at least 9)"},
        {"empty", {}, 1, "not a block (0 bytes; a block has at least 9)"},
    };
    // One folder for all cases: the same file name is rewritten for each, so the printed path is
    // the same every time.
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = folder.file("file");
        writeBytes(file, c.content);
        Captured named = runCapturing(folder, {"info", file});
        EXPECT_EQ(named.result.exitCode, c.exitCode) << named.result.errorText;
        EXPECT_EQ(named.output, file + ": " + c.says + "\n");
        // A file that is not a block is a verdict, not an error: the exit status is 1 but standard
        // error stays empty.
        EXPECT_EQ(named.result.errorText, "");

        Fd input(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        // The same bytes through standard input must give the same verdict, with the path replaced
        // by "standard input".
        Captured piped = runCapturing(folder, {"info", "-"}, input.fd);
        EXPECT_EQ(piped.result.exitCode, c.exitCode) << piped.result.errorText;
        EXPECT_EQ(piped.output, std::string("standard input: ") + c.says + "\n");
    }
}

TEST(CliInfo, SeveralFilesAndJson) {
    ScratchFolder folder;
    // 0xFFFFFFFF is 4294967295 ms, the largest uptime a std::uint32_t holds: 71582 whole minutes,
    // or 1193 h 2 min, which is 49 d 17 h 2 min, the text checked below.
    writeBytes(folder.file("a.kes"), blockOf(patternBytes(10), "k", 0xFFFFFFFF, 255));
    writeBytes(folder.file("b.kes"), blockOf(patternBytes(3), "k", 1000, 7));
    writeBytes(folder.file("plain"), bytesOf("not a block at all"));

    Captured blocks = runCapturing(folder, {"info", folder.file("a.kes"), folder.file("b.kes")});
    EXPECT_EQ(blocks.result.exitCode, 0);
    // One line per file, with no blank line between.
    EXPECT_EQ(lineCount(blocks.output), 2u) << blocks.output;
    EXPECT_TRUE(contains(blocks.output, "mask 255, made 49 d 17 h 2 min")) << blocks.output;

    // A name with a line break still makes one line, escaped as a shell would read it back.
    writeBytes(folder.file("two\nlines"), bytesOf("short"));
    Captured odd = runCapturing(folder, {"info", folder.file("two\nlines")});
    // The expected output holds a backslash and n where the name holds a line break, so the report
    // stays one line.
    EXPECT_EQ(odd.output,
              folder.file("two\\nlines") + ": not a block (5 bytes; a block has at least 9)\n");
    std::filesystem::remove(folder.file("two\nlines"));

    // A readable file yields an object in one JSON array, one per line; the missing file is both
    // an entry with its error and the only line on standard error, and makes the exit status 1.
    Captured json = runCapturing(folder, {"info", "--json", folder.file("a.kes"),
                                          folder.file("plain"), folder.file("missing")});
    EXPECT_EQ(json.result.exitCode, 1);
    EXPECT_EQ(lineCount(json.result.errorText), 1u) << json.result.errorText;
    EXPECT_TRUE(contains(json.result.errorText, "'" + folder.file("missing") + "'"));
    // a.kes has size 18 because its 10 data bytes follow an 8-byte header; "not a block at all" is
    // 18 characters too, and an entry that is not a block has no dataBytes, mask or uptime.
    EXPECT_EQ(json.output,
              "[\n{\"file\":\"" + folder.file("a.kes") +
                  "\",\"block\":true,\"form\":\"binary\",\"size\":18,\"dataBytes\":10,"
                  "\"mask\":255,"
                  "\"uptimeMs\":4294967295},\n{\"file\":\"" +
                  folder.file("plain") +
                  "\",\"block\":false,\"form\":\"binary\",\"size\":18},\n{\"file\":\"" +
                  folder.file("missing") + "\",\"error\":\"cannot read '" + folder.file("missing") +
                  "': No such file or directory\"}\n]\n");
}

// ---- the block check before decrypting ------------------------------------------------------

TEST(CliBlockCheck, RefusesWhatIsNotABlockUnlessForced) {
    struct Case {
        const char* what;
        Bytes content;
        bool isBlock;
    };
    const Bytes data = patternBytes(300);
    Bytes damagedHeader = blockOf(data, "k", 0x12345678, 43);
    damagedHeader[3] ^= 0x10;  // lock word no longer matches the stamp
    // 64 zero bytes satisfy the 9-byte minimum, so they are refused by the header check rather
    // than by the size rule.
    const Case cases[] = {
        {"a block", blockOf(data, "k", 0x12345678, 43), true},
        {"a block of mask 255 at uptime 0", blockOf(data, "k", 0, 255), true},
        {"plain text", bytesOf("Dear diary, today I encrypted nothing at all."), false},
        {"a damaged header", damagedHeader, false},
        {"zeros", Bytes(64, 0), false},
    };
    // Each case runs from a file and from standard input, with and without --force: 5 × 2 × 2 = 20
    // runs, each in a fresh folder.
    for (const Case& c : cases) {
        for (const bool viaStandardInput : {false, true}) {
            for (const bool force : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << c.what << (viaStandardInput ? ", standard input" : ", a file")
                             << (force ? ", --force" : ""));
                ScratchFolder folder;
                writeBytes(folder.file("in"), c.content);
                writeBytes(folder.file("key"), bytesOf("k\n"));
                std::vector<std::string> arguments{"decrypt", "-k", folder.file("key"), "-o",
                                                   folder.file("out")};
                if (force) arguments.push_back("--force");
                arguments.push_back(viaStandardInput ? "-" : folder.file("in"));
                // Opened in both modes; only the standard-input runs hand the descriptor to the
                // tool, the others pass -1.
                Fd input(::open(folder.file("in").c_str(), O_RDONLY | O_CLOEXEC));
                const ToolResult result =
                    runTool(arguments, Streams().from(viaStandardInput ? input.fd : -1));
                // With --force any content is decrypted and the output is always 8 bytes shorter
                // than the input, since the first 8 are taken as the header; only genuine blocks
                // must give back the original data.
                if (c.isBlock || force) {
                    ASSERT_EQ(result.exitCode, 0) << result.errorText;
                    const Bytes out = readBytes(folder.file("out"));
                    EXPECT_EQ(out.size(), c.content.size() - 8);
                    if (c.isBlock) {
                        EXPECT_EQ(out, data);
                    }
                } else {
                    EXPECT_EQ(result.exitCode, 1);
                    EXPECT_EQ(lineCount(result.errorText), 1u) << result.errorText;
                    // --force is offered only for bytes that could be a block; text is said to
                    // hold no armored block, which is what a user looks for in it.
                    const bool text = c.content.front() == 'D';
                    EXPECT_TRUE(contains(result.errorText, text ? "neither a block nor holds an "
                                                                  "armored block"
                                                                : "not a block"))
                        << result.errorText;
                    EXPECT_EQ(contains(result.errorText, "--force"), !text) << result.errorText;
                    // A refused run leaves no output and no temporary file beside the input and
                    // the key.
                    EXPECT_EQ(folder.entries(), (std::set<std::string>{"in", "key"}));
                }
            }
        }
    }
}

// ---- progress -------------------------------------------------------------------------------

// Input that trickles in through a pipe for about two seconds: long enough for the line.
TEST(CliProgress, ShownOnATerminalOnly) {
    // The same run twice, once with standard error on a pseudo-terminal and once on a plain file,
    // so only the kind of standard error differs.
    for (const bool onTerminal : {true, false}) {
        SCOPED_TRACE(onTerminal ? "standard error is a terminal" : "standard error is a file");
        PseudoTerminal terminal;
        // Skipping here skips the whole test, both cases, when no pseudo-terminal can be opened.
        if (!terminal.isOpen()) GTEST_SKIP() << terminal.reason();
        ScratchFolder folder;
        Fd errorFile(::open(folder.file("errors").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        Fd readEnd(ends[0]), writeEnd(ends[1]);
        ToolProcess tool(
            {"encrypt", "-o", folder.file("block")},
            Streams().from(readEnd.fd).errorsTo(onTerminal ? terminal.slave() : errorFile.fd));
        // The parent keeps only the write end, so closing it below is the end of input the tool
        // sees.
        readEnd.close();
        // Ten chunks of 256 KiB (262144 bytes) written 200 ms apart: 2.5 MiB spread over about two
        // seconds, enough for the line to appear with MiB in it.
        const Bytes chunk = patternBytes(256 << 10);
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(::write(writeEnd.fd, chunk.data(), chunk.size()),
                      static_cast<ssize_t>(chunk.size()));
            usleep(200000);
        }
        // Without this close the tool would keep waiting for input and wait() would not return.
        writeEnd.close();
        const ToolResult result = tool.wait();
        ASSERT_EQ(result.exitCode, 0);
        // 10 × 262144 = 2621440 data bytes plus the 8-byte header.
        EXPECT_EQ(readBytes(folder.file("block")).size(), 10 * chunk.size() + 8);
        if (onTerminal) {
            const std::string shown = terminal.readAvailable();
            EXPECT_TRUE(contains(shown, " MiB, ")) << shown;
            EXPECT_TRUE(contains(shown, "/s")) << shown;
            // Cleared at the end: the last thing on the terminal erases the line.
            EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << shown;
        } else {
            // With a plain file as standard error nothing is written, not even the clearing
            // sequence.
            EXPECT_TRUE(readBytes(folder.file("errors")).empty());
        }
    }
}

// ---- several files, and replacing an input only when asked ------------------------------------

TEST(CliOutputFolder, WritesEachResultUnderItsInputsName) {
    struct Case {
        const char* what;
        std::vector<std::string> inputs;  // under "in/", "in2/"; "missing" is never made
        std::vector<std::string> extra;   // further arguments; "DIR" is the output folder
        int exitCode;
        std::vector<std::string> says;  // on standard error, one line each
        std::set<std::string> written;  // in the output folder afterwards
    };
    // In the last case -O gets in/a, which the loop below turns into a path because it starts with
    // "in"; the tool must then refuse a file as the output folder.
    const Case cases[] = {
        {"three inputs", {"in/a", "in/b", "in2/c"}, {"-O", "DIR"}, 0, {}, {"a", "b", "c"}},
        {"a missing input is one line, the rest go on",
         {"in/a", "in/missing", "in2/c"},
         {"-O", "DIR"},
         1,
         {"in/missing'"},
         {"a", "c"}},
        {"two inputs of the same name, nothing written",
         {"in/a", "in2/a"},
         {"--output-dir=DIR"},
         1,
         {"would both be written to", "nothing was written"},
         {}},
        {"the output folder does not exist", {"in/a"}, {"-O", "DIR/absent"}, 1, {"absent'"}, {}},
        {"the output folder is a file", {"in/a"}, {"-O", "in/a"}, 1, {"Not a directory"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        std::filesystem::create_directories(folder.file("in"));
        std::filesystem::create_directories(folder.file("in2"));
        std::filesystem::create_directories(folder.file("DIR"));
        std::vector<std::string> arguments{"encrypt"};
        // "DIR" is replaced where it occurs, so DIR/absent keeps its tail; other arguments
        // starting with "in" become paths in the folder, and options pass unchanged.
        for (const std::string& extra : c.extra) {
            std::string argument = extra;
            if (const auto at = argument.find("DIR"); at != std::string::npos) {
                argument.replace(at, 3, folder.file("DIR"));
            } else if (argument.starts_with("in")) {
                argument = folder.file(argument);
            }
            arguments.push_back(argument);
        }
        std::map<std::string, Bytes> data;
        // Each input's data is 100 bytes plus its relative name's length, seeded by the name's
        // fourth character: in/a gives 104 bytes seeded with 'a', in2/c 105 bytes seeded with '/'.
        for (const std::string& input : c.inputs) {
            const std::string path = folder.file(input);
            // An input ending in "missing" is still passed to the tool but never written, so the
            // tool is given a path that does not exist.
            if (!input.ends_with("missing")) {
                data[std::filesystem::path(input).filename()] =
                    patternBytes(100 + input.size(), static_cast<std::uint32_t>(input[3]));
                writeBytes(path, data[std::filesystem::path(input).filename()]);
            }
            arguments.push_back(path);
        }
        // Several inputs with the same name map to one key in data; that case expects nothing
        // written, so the overwritten entry is never compared.
        const ToolResult result = runTool(arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.errorText;
        // A failing case gives exactly one line on standard error, however many fragments that
        // line must hold.
        EXPECT_EQ(lineCount(result.errorText), c.says.empty() ? 0u : 1u) << result.errorText;
        for (const std::string& fragment : c.says) {
            EXPECT_TRUE(contains(result.errorText, fragment)) << result.errorText;
        }
        // Each result is named after its input, with .kes added.
        std::set<std::string> written;
        // Each expected result must open with the empty key, which the tool used because no key
        // option was given, and give the data of the input with that name.
        for (const std::string& name : c.written) {
            written.insert(name + ".kes");
            EXPECT_EQ(DynamicDecrypt(readBytes(folder.file("DIR/" + name + ".kes")), ""),
                      data[name]);
        }
        // The output folder must hold exactly these files, so a refused run leaves nothing in it,
        // not even a temporary file.
        EXPECT_EQ(folder.entries(folder.file("DIR")), written);
    }
}

// A wrong key cannot be detected, so a result replaces its own input only with --in-place.
// Decrypted results of inputs without .kes have their inputs' names.
TEST(CliOutputFolder, ReplacesInputsOnlyWithInPlace) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;  // "A" and "B" are the inputs, "F" their folder
        bool replaced;
    };
    const Case cases[] = {
        {"-O the inputs' folder", {"-O", "F", "A", "B"}, false},
        {"-O the inputs' folder, given as ./", {"-O", "F/.", "A", "B"}, false},
        {"-o the input", {"-o", "A", "A"}, false},
        {"-O the inputs' folder with --in-place", {"--in-place", "-O", "F", "A", "B"}, true},
        {"-o the input with --in-place", {"-o", "A", "--in-place", "A"}, true},
        {"--in-place alone", {"--in-place", "A", "B"}, true},
    };
    // The same file twice in place would be encrypted twice.
    {
        ScratchFolder folder;
        writeBytes(folder.file("a"), patternBytes(5));
        const ToolResult twice =
            runTool({"encrypt", "--in-place", folder.file("a"), folder.path() / "." / "a"});
        EXPECT_EQ(twice.exitCode, 1);
        EXPECT_TRUE(contains(twice.errorText, "are the same file; nothing was written"))
            << twice.errorText;
        // Refused before writing anything: a still holds its plain bytes.
        EXPECT_EQ(readBytes(folder.file("a")), patternBytes(5));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const std::map<std::string, std::string> paths{
            {"A", folder.file("a")}, {"B", folder.file("b")}, {"F", folder.path().string()}};
        const Bytes plainA = patternBytes(50, 1), plainB = patternBytes(60, 2);
        // Blocks under the empty key, which the tool uses when no key option is given, so the
        // replacing cases decrypt without -k.
        const Bytes a = blockOf(plainA, "", 1000, 7), b = blockOf(plainB, "", 1000, 7);
        writeBytes(folder.file("a"), a);
        writeBytes(folder.file("b"), b);
        std::vector<std::string> arguments{"decrypt"};
        // Only a placeholder's first character is replaced, so "F/." becomes the folder's path
        // followed by "/.".
        for (std::string argument : c.arguments) {
            for (const auto& [placeholder, path] : paths) {
                if (argument.starts_with(placeholder)) {
                    argument.replace(0, 1, path);
                }
            }
            arguments.push_back(argument);
        }
        const ToolResult result = runTool(arguments);
        if (c.replaced) {
            EXPECT_EQ(result.exitCode, 0) << result.errorText;
            // Only a is compared after success; the "-o the input" case names a alone.
            EXPECT_EQ(readBytes(folder.file("a")), plainA);
        } else {
            // A refusal covers the whole run, so neither a nor b is touched.
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(lineCount(result.errorText), 1u) << result.errorText;
            EXPECT_TRUE(contains(result.errorText, "--in-place")) << result.errorText;
            EXPECT_TRUE(contains(result.errorText, "wrong key cannot be detected"));
            EXPECT_EQ(readBytes(folder.file("a")), a);
            EXPECT_EQ(readBytes(folder.file("b")), b);
        }
        // Whether replaced or refused, no other file remains: no temporary file and no output
        // beside the inputs.
        EXPECT_EQ(folder.entries(), (std::set<std::string>{"a", "b"}));
    }
}

// ---- key files ----------------------------------------------------------------------------

TEST(CliKeyFile, EncodingsMarksAndLimits) {
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> options;
        int exitCode;
        std::string keyUtf8;  // when it succeeds
        std::string says;     // when it fails
    };
    const std::string gbk = KeyTextFromUtf8("动态密钥");  // code page 936 is GBK here
    // Exactly 1 MiB (1048576 bytes) of 'k': a key of that size is accepted with its CR LF not
    // counted, and the case after it, one byte more, is refused.
    const std::string atLimit(std::size_t{1} << 20, 'k');
    // "0xFF is not UTF-8" shows the reported position counts from 0: c, a and f are bytes 0 to 2,
    // so 0xFF is byte 3. An unknown encoding name ends with status 2, not 1, and points to iconv
    // -l. The UTF-16 content is 10 bytes: the mark FF FE, then k, e, y and a line break, each
    // followed by a zero byte.
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBFsecret\n", {}, 0, "secret", ""},
        {"byte-order mark and CR LF", "\xEF\xBB\xBF密钥\r\n", {}, 0, "密钥", ""},
        {"only a byte-order mark", "\xEF\xBB\xBF\r\n", {}, 1, "", "holds no key"},
        {"a second mark belongs to the key",
         "\xEF\xBB\xBF\xEF\xBB\xBFk",
         {},
         0,
         "\xEF\xBB\xBFk",
         ""},
        {"CR LF", "secret\r\n", {}, 0, "secret", ""},
        // U+E78D and U+E864, private-use characters that Windows writes as A6D9 and FEA0.
        {"private-use characters of Windows' table",
         "key\xEE\x9E\x8D\xEE\xA1\xA4\n",
         {},
         0,
         "key\xEE\x9E\x8D\xEE\xA1\xA4",
         ""},
        {"Latin-1 is not UTF-8", "caf\xE9\n", {}, 1, "", "--key-encoding"},
        {"0xFF is not UTF-8", "caf\xFF", {}, 1, "", "byte 3"},
        {"GBK is not UTF-8", gbk + "\r\n", {}, 1, "", "--key-encoding NAME, such as GBK"},
        {"GBK read as GBK", gbk + "\r\n", {"--key-encoding", "GBK"}, 0, "动态密钥", ""},
        {"GBK read as CP936", gbk, {"--key-encoding=CP936"}, 0, "动态密钥", ""},
        {"Latin-1 read as Latin-1", "caf\xE9\n", {"--key-encoding", "ISO-8859-1"}, 0, "café", ""},
        {"UTF-16 with its mark",
         std::string("\xFF\xFEk\0e\0y\0\n\0", 10),
         {"--key-encoding", "UTF-16"},
         0,
         "key",
         ""},
        {"not text in the encoding", "a\xFF\xFF", {"--key-encoding", "GBK"}, 1, "", "not 'GBK'"},
        {"no such encoding", "key", {"--key-encoding", "NO-SUCH-CODE"}, 2, "", "iconv -l"},
        {"a key at the limit, with its line break", atLimit + "\r\n", {}, 0, atLimit, ""},
        {"a key over the limit", atLimit + "k\n", {}, 1, "", "larger than 1 MiB"},
    };
    ScratchFolder folder;
    const Bytes data = patternBytes(77);
    writeBytes(folder.file("in"), data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rewrites the key and deletes the previous block, so the existence check for a
        // failed run sees only this run's output.
        writeBytes(folder.file("key"), bytesOf(c.content));
        std::filesystem::remove(folder.file("block"));
        std::vector<std::string> arguments{"encrypt", "-k", folder.file("key")};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {"-o", folder.file("block"), folder.file("in")});
        const ToolResult result = runTool(arguments);
        ASSERT_EQ(result.exitCode, c.exitCode) << result.errorText;
        if (c.exitCode == 0) {
            // The expected key is built from the case's UTF-8 text with KeyTextFromUtf8, the
            // conversion the tool must also apply to a key file.
            const std::string keyText = KeyTextFromUtf8(c.keyUtf8);
            const Bytes block = readBytes(folder.file("block"));
            EXPECT_EQ(DynamicDecrypt(block, keyText), data);
            // The neighbour differs from the effective key only in the lowest bit of its first
            // byte; that it fails to open the block shows the block depends on the key read from
            // the file. Every success case has a non-empty key, so index 0 exists.
            std::string neighbour(EffectiveKeyText(keyText));
            neighbour[0] = static_cast<char>(neighbour[0] ^ 1);
            EXPECT_NE(DynamicDecrypt(block, neighbour), data);
        } else {
            EXPECT_EQ(lineCount(result.errorText), 1u) << result.errorText;
            EXPECT_TRUE(contains(result.errorText, c.says)) << result.errorText;
            // A failed key read leaves no block behind.
            EXPECT_FALSE(std::filesystem::exists(folder.file("block")));
        }
    }
}

// The private-use characters of Windows' table are the key bytes Windows makes of them, so a block
// made there with such a key opens here.
TEST(CliKeyFile, PrivateUseCharactersAreTheKeyBytesOfWindows) {
    ScratchFolder folder;
    writeBytes(folder.file("key"), bytesOf("\uE78D\uE7C7\uE864\n"));
    const Bytes data = patternBytes(100);
    writeBytes(folder.file("in"), data);
    const ToolResult result = runTool(
        {"encrypt", "-k", folder.file("key"), "-o", folder.file("block"), folder.file("in")});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    // Each of the three private-use characters becomes two key bytes, in order A6 D9, A8 BC, FE
    // A0.
    EXPECT_EQ(DynamicDecrypt(readBytes(folder.file("block")), "\xA6\xD9\xA8\xBC\xFE\xA0"), data);
}

// A GBK key file read as GBK is the same key as its UTF-8 twin: the block opens with either.
TEST(CliKeyFile, GbkKeyFileOpensWhatItsUtf8TwinMade) {
    ScratchFolder folder;
    writeBytes(folder.file("utf8"), bytesOf("中文 key\n"));
    // The GBK file's bytes differ from the UTF-8 file's, but read with --key-encoding GBK they
    // must give the same key.
    writeBytes(folder.file("gbk"), bytesOf(KeyTextFromUtf8("中文 key") + "\n"));
    const Bytes data = patternBytes(500);
    writeBytes(folder.file("in"), data);
    ASSERT_EQ(runTool({"encrypt", "-k", folder.file("utf8"), "-o", folder.file("block"),
                       folder.file("in")})
                  .exitCode,
              0);
    // Decrypting with the GBK file must open the block encrypted with the UTF-8 file.
    const ToolResult result = runTool({"decrypt", "-k", folder.file("gbk"), "--key-encoding", "GBK",
                                       "-o", folder.file("out"), folder.file("block")});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    EXPECT_EQ(readBytes(folder.file("out")), data);
}

// ---- the key prompt -------------------------------------------------------------------------

TEST(CliPrompt, RefusesWhatIsNotClearlyOneKey) {
    struct Case {
        const char* what;
        const char* command;
        std::vector<std::string> typed;  // one per prompt; "\x04" is Ctrl-D
        int exitCode;
        const char* says;              // on failure
        std::string key = "same key";  // on success, what the block's key is
    };
    // Longer than a terminal's line (4095 bytes), which must not cut it.
    const std::string longKey = [] {
        std::string key;
        // Letters a to z repeat until the key reaches 5000 bytes, more than the 4095 bytes a
        // terminal line can hold.
        for (int i = 0; key.size() < 5000; ++i) {
            key += static_cast<char>('a' + i % 26);
        }
        return key;
    }();
    // In the last case Ctrl-U (0x15) drops "junk" and the erase byte 0x7F drops "z", so the tool
    // receives "same key".
    const Case cases[] = {
        {"encryption, the same key twice", "encrypt", {"same key\n", "same key\n"}, 0, ""},
        // A typing mistake asks for both again; three mismatches in a row end it.
        {"encryption, a mismatch, then the same key twice",
         "encrypt",
         {"a key\n", "a kye\n", "same key\n", "same key\n"},
         0,
         ""},
        {"encryption, two mismatches, then the same key twice",
         "encrypt",
         {"a\n", "b\n", "c\n", "d\n", "same key\n", "same key\n"},
         0,
         ""},
        {"encryption, three mismatches",
         "encrypt",
         {"a key\n", "a kye\n", "a key\n", "a kye\n", "a key\n", "a kye\n"},
         1,
         "differ, 3 times"},
        {"encryption, an empty entry", "encrypt", {"\n"}, 1, "no key entered"},
        {"encryption, end of input", "encrypt", {"\x04"}, 1, "end of input"},
        {"encryption, end of input the second time",
         "encrypt",
         {"a key\n", "\x04"},
         1,
         "end of input"},
        {"decryption asks once", "decrypt", {"same key\n"}, 0, ""},
        {"decryption, an empty entry", "decrypt", {"\r\n"}, 1, "no key entered"},
        {"decryption, end of input", "decrypt", {"\x04"}, 1, "end of input"},
        {"encryption, a 5000-character key twice",
         "encrypt",
         {longKey + "\n", longKey + "\n"},
         0,
         "",
         longKey},
        {"decryption, a 5000-character key", "decrypt", {longKey + "\n"}, 0, "", longKey},
        {"decryption, a key with a zero byte",
         "decrypt",
         {std::string("same\0key\n", 9)},
         1,
         "zero byte"},
        // Erasing and Ctrl-U work as in the terminal's line mode.
        {"decryption, a key corrected", "decrypt", {"junk\x15same kez\x7fy\n"}, 0, ""},
    };
    const Bytes data = patternBytes(40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PseudoTerminal terminal;
        if (!terminal.isOpen()) GTEST_SKIP() << terminal.reason();
        ScratchFolder folder;
        const bool encrypting = std::string(c.command) == "encrypt";
        // Encryption cases start from plain data; decryption cases start from a block made with
        // the case's key, so success proves the typed key was read whole.
        writeBytes(folder.file("in"), encrypting ? data : blockOf(data, c.key, 5, 6));
        // -p takes the key from the terminal while the data comes from the file, so only the
        // prompts and typed entries pass through the terminal.
        ToolProcess tool({c.command, "-p", "-o", folder.file("out"), folder.file("in")},
                         Streams().withTerminal(terminal.slavePath()));
        const char* const prompts[] = {"Key: ", "Same key again: "};
        for (std::size_t i = 0; i < c.typed.size(); ++i) {
            // Encryption alternates "Key: " and "Same key again: "; every decryption case types
            // one entry, so it asks "Key: " at index 0 only.
            const char* prompt = prompts[encrypting ? i % 2 : i];
            const std::string shown = terminal.readUntil(prompt);
            EXPECT_TRUE(contains(shown, prompt)) << i;
            // After a mismatch, the prompt says why it asks again.
            EXPECT_EQ(contains(shown, "differ"), encrypting && i > 0 && i % 2 == 0) << i << shown;
            terminal.type(c.typed[i]);
        }
        const ToolResult result = tool.wait();
        // After the last entry nothing more is asked, for example no fourth round after three
        // mismatches.
        EXPECT_FALSE(contains(terminal.readAvailable(), "Key")) << "asked once more";
        ASSERT_EQ(result.exitCode, c.exitCode) << result.errorText;
        if (c.exitCode == 0) {
            const Bytes out = readBytes(folder.file("out"));
            EXPECT_EQ(encrypting ? DynamicDecrypt(out, c.key) : out, data);
        } else {
            EXPECT_EQ(lineCount(result.errorText), 1u) << result.errorText;
            EXPECT_TRUE(contains(result.errorText, c.says)) << result.errorText;
            // A failed prompt leaves only the input: no output and no temporary file.
            EXPECT_EQ(folder.entries(), std::set<std::string>{"in"});
        }
    }
}

// ---- the terminal ----------------------------------------------------------------------------

// Data typed at the terminal: one line says the tool reads it, and how to end it; what was typed
// is the data.
TEST(CliTypedData, SaysItReadsTypedData) {
    PseudoTerminal terminal;
    if (!terminal.isOpen()) GTEST_SKIP() << terminal.reason();
    ScratchFolder folder;
    // Standard input and standard error are both the terminal, and the tool is started in a new
    // session with that terminal, so its input is typed rather than piped.
    ToolProcess tool({"encrypt", "-o", folder.file("block")},
                     Streams()
                         .from(terminal.slave())
                         .errorsTo(terminal.slave())
                         .inNewSession()
                         .withTerminal(terminal.slavePath()));
    // The hint line ends by naming Ctrl-D, so waiting for that word waits for the whole line.
    const std::string said = terminal.readUntil("Ctrl-D");
    EXPECT_TRUE(contains(said, "reading standard input from the terminal")) << said;
    // Ctrl-D (0x04) at the start of a line ends input in the terminal's line mode, so exactly
    // "typed words\n" is the data.
    terminal.type("typed words\n\x04");
    const ToolResult result = tool.wait();
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(DynamicDecrypt(readBytes(folder.file("block")), ""), bytesOf("typed words\n"));
    // Data from a file or a pipe needs no such word.
    writeBytes(folder.file("in"), bytesOf("x"));
    Fd in(::open(folder.file("in").c_str(), O_RDONLY | O_CLOEXEC));
    const ToolResult piped =
        runTool({"encrypt", "-o", folder.file("block")}, Streams().from(in.fd));
    EXPECT_EQ(piped.exitCode, 0);
    // From a file, the tool writes nothing to standard error.
    EXPECT_EQ(piped.errorText, "");
}

// The progress line, on a terminal after a second of work: not while the data itself goes to
// that terminal, and cleared when Ctrl-C ends the tool.
TEST(CliProgressLine, KeepsOutOfTheDataAndGoesOnCtrlC) {
    struct Case {
        const char* what;
        bool dataToTerminal;
    };
    for (const Case c : {Case{"data to a file", false}, Case{"data to the terminal", true}}) {
        SCOPED_TRACE(c.what);
        PseudoTerminal terminal;
        if (!terminal.isOpen()) GTEST_SKIP() << terminal.reason();
        ScratchFolder folder;
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        Fd reading(pipeFds[0]);
        Fd writing(pipeFds[1]);
        std::vector<std::string> arguments{"encrypt", "-a"};
        if (!c.dataToTerminal) {
            arguments.insert(arguments.end(), {"-o", folder.file("block")});
        }
        // Standard error is the terminal in both cases; the data goes to it only in the second
        // case, and to a file otherwise.
        ToolProcess tool(arguments, Streams()
                                        .from(reading.fd)
                                        .to(c.dataToTerminal ? terminal.slave() : -1)
                                        .errorsTo(terminal.slave()));
        reading.close();
        // 64 KiB, written once at the start and again after 1.3 s, so the run is more than a
        // second old and still has input to report on.
        const std::string chunk(1 << 16, 'x');
        ASSERT_EQ(::write(writing.fd, chunk.data(), chunk.size()), ssize_t(chunk.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        ASSERT_EQ(::write(writing.fd, chunk.data(), chunk.size()), ssize_t(chunk.size()));
        // With the data on the terminal no rate is expected, so the wait is for a line break
        // instead of "/s".
        std::string shown = terminal.readUntil(c.dataToTerminal ? "\n" : "/s", 3000);
        // A further 300 ms lets late output arrive before the check.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        shown += terminal.readAvailable();
        // "/s" must appear only when the data goes to a file.
        EXPECT_EQ(contains(shown, "/s"), !c.dataToTerminal) << shown;
        ::kill(tool.pid(), SIGINT);
        const ToolResult result = tool.wait();
        // The tool must end by the signal itself, not by exiting with a status.
        EXPECT_EQ(result.signalNumber, SIGINT);
        shown += terminal.readAvailable();
        if (!c.dataToTerminal) {
            EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << shown;
            // The temporary file went with the interruption.
            EXPECT_EQ(folder.entries(), std::set<std::string>{});
        }
    }
}

// ---- distinct blocks ------------------------------------------------------------------------

// Every run starts its mask generator from the system's random source. Runs in the same
// millisecond still make the same block when their masks meet, by a 1-in-254 chance per pair:
// the format has no more room. So: many different masks, and at most a rare repeat.
TEST(CliDistinctBlocks, ParallelRunsMakeDifferentBlocks) {
    // 40 runs: few enough to start together, enough that the mask count below separates random
    // from fixed starts.
    constexpr int kRuns = 40;
    ScratchFolder folder;
    const Bytes data = patternBytes(1000);
    writeBytes(folder.file("in"), data);
    std::vector<std::unique_ptr<ToolProcess>> tools;
    // All processes are started before any is waited for, so they run at the same time and many
    // share a millisecond.
    for (int i = 0; i < kRuns; ++i) {
        tools.push_back(std::make_unique<ToolProcess>(
            std::vector<std::string>{"encrypt", "-o", folder.file(std::to_string(i)),
                                     folder.file("in")},
            Streams()));
    }
    std::set<std::string> blocks;  // as text: GCC 12 warns falsely on a set of vectors
    std::set<int> masks;
    for (int i = 0; i < kRuns; ++i) {
        ASSERT_EQ(tools[static_cast<std::size_t>(i)]->wait().exitCode, 0);
        const Bytes block = readBytes(folder.file(std::to_string(i)));
        const auto header = ReadBlockHeader(block);
        ASSERT_TRUE(header.has_value());
        // Each block must still open with the empty key, since no key option was given.
        EXPECT_EQ(DynamicDecrypt(block, ""), data);
        blocks.insert(textOf(block));
        masks.insert(header->mask);
    }
    // From one fixed start all 40 would share one mask; from random starts, fewer than 25
    // different ones out of 40 draws has a chance below 1e-9.
    EXPECT_GE(masks.size(), 25u);
    // Up to two repeated blocks are tolerated, from the 1-in-254 chance per pair of meeting masks
    // within one millisecond.
    EXPECT_GE(blocks.size(), static_cast<std::size_t>(kRuns - 2));
}

// ---- known-answer vectors ------------------------------------------------------------------

TEST(CliVectors, DecryptsEveryVectorAndReadsItsHeader) {
    ScratchFolder folder;
    for (const vectors::Vector& v : vectors::readVectors(KESTRUNE_VECTORS_FILE)) {
        SCOPED_TRACE(v.name);
        // The tool turns the typed key into exactly the key bytes of the file.
        EXPECT_EQ(KeyTextFromUtf8(v.keyUtf8), v.keyBytes);
        writeBytes(folder.file("block"), v.block);
        // The key file is written every time but passed only for a non-empty key; an empty key is
        // what the tool uses without -k.
        writeBytes(folder.file("key"), bytesOf(v.keyUtf8 + "\n"));
        std::vector<std::string> arguments{"decrypt", "-o", folder.file("out"),
                                           folder.file("block")};
        if (!v.keyUtf8.empty()) {
            // -k goes right after the command; the options' order does not matter to the tool.
            arguments.insert(arguments.begin() + 1, {"-k", folder.file("key")});
        }
        const ToolResult result = runTool(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.errorText;
        EXPECT_EQ(readBytes(folder.file("out")), v.data);

        const Captured info = runCapturing(folder, {"info", folder.file("block")});
        EXPECT_EQ(info.result.exitCode, 0);
        // "byte" is singular for exactly one byte of data, as in the smallest-block case of
        // CliInfo.
        EXPECT_TRUE(contains(info.output, "block, " + std::to_string(v.data.size()) +
                                              (v.data.size() == 1 ? " byte" : " bytes") +
                                              " of data, mask " + std::to_string(v.mask) +
                                              ", made "))
            << info.output;
        EXPECT_TRUE(contains(info.output, "(uptime " + std::to_string(v.uptime) + " ms)\n"))
            << info.output;
    }
}

// ---- help and version -----------------------------------------------------------------------

TEST(CliCommandLine, HelpAndVersionThatCannotBeWrittenFail) {
    const std::vector<std::vector<std::string>> cases = {
        {"--help"}, {"-h"}, {"--version"}, {"encrypt", "--help"}, {"info", "--version"},
    };
    // Every write to /dev/full fails with ENOSPC, so help and version text cannot reach standard
    // output.
    Fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_GE(full.fd, 0);
    for (const auto& arguments : cases) {
        // The last argument names the case, since each list ends in a different option or word.
        SCOPED_TRACE(arguments.back());
        const ToolResult result = runTool(arguments, Streams().to(full.fd));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.errorText, "kestrune-cli: cannot write standard output: " +
                                        std::string(std::strerror(ENOSPC)) + "\n");
    }
}

TEST(CliCommandLine, ContradictionsAreUsageErrors) {
    // Each line either contradicts itself, such as -o with -O, -o with two inputs, -n with
    // --in-place, -O with standard input or --key-encoding without a key file, or gives a form the
    // parser rejects, such as an empty value, an unknown option, a missing or unknown command, or
    // an option the command does not take.
    const std::vector<std::vector<std::string>> cases = {
        {"encrypt", "-o", "a", "-O", "b", "in"},
        {"decrypt", "--output-dir", "b", "--output=a", "in"},
        {"encrypt", "--key-encoding", "GBK", "in"},
        {"encrypt", "-p", "--key-file", "k", "in"},
        {"encrypt", "-o", "out", "a", "b"},
        {"encrypt", "-O", "dir"},
        {"decrypt", "-O", "dir", "a", "-"},
        {"encrypt", "--in-place"},
        {"info", "-k", "key", "file"},
        {"info", "--force", "file"},
        {"decrypt", "--json", "file"},
        {"decrypt", "--force=yes", "file"},
        {"encrypt", "--o", "file"},
        {"encrypt", "-O", "", "file"},
        {"encrypt", "-k", "key", "--key-encoding", "", "file"},
        {"info", "--bogus"},
        {"encrypt", "-n", "--in-place", "file"},
        {"info", "-n", "file"},
        {"-k", "key"},
        {"-k", "key", "scramble", "file"},
        {"--", "file"},
    };
    for (const auto& arguments : cases) {
        expectUsageError(arguments);
    }
}

// Options may come before the command, as the manual page says they come in any order; the
// command is the first word that is neither an option nor an option's value.
TEST(CliCommandLine, OptionsBeforeTheCommand) {
    ScratchFolder folder;
    writeBytes(folder.file("key"), bytesOf("a key"));
    const Bytes data = patternBytes(70);
    writeBytes(folder.file("in"), data);
    // A file named "decrypt" holding the data, for the last case, where it is an input and not a
    // command.
    writeBytes(folder.file("decrypt"), data);
    const std::vector<std::vector<std::string>> encryptions = {
        {"-k", folder.file("key"), "encrypt", "-o", folder.file("block"), folder.file("in")},
        {"-k", folder.file("key"), "-o", folder.file("block"), "encrypt", folder.file("in")},
        {"-o", folder.file("block"), "--key-file=" + folder.file("key"), "--", "encrypt",
         folder.file("in")},
        // An input named like a command, after the command, stays an input.
        {"encrypt", "-k", folder.file("key"), "-o", folder.file("block"), folder.file("decrypt")},
    };
    for (const auto& arguments : encryptions) {
        // The first and third arguments differ between the four lists, so each trace names its
        // case.
        SCOPED_TRACE(arguments[0] + " " + arguments[2]);
        // Removing the previous block makes each success depend on this run alone.
        std::filesystem::remove(folder.file("block"));
        const ToolResult result = runTool(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.errorText;
        EXPECT_EQ(DynamicDecrypt(readBytes(folder.file("block")), "a key"), data);
    }
}

// -n keeps every target that exists, as cp -n does: one line for each, exit status 1, the file
// untouched; the other files of the run go through.
TEST(CliNoClobber, KeepsExistingTargets) {
    ScratchFolder folder;
    const Bytes data = patternBytes(90);
    const Bytes old = bytesOf("keep me\n");
    writeBytes(folder.file("a"), data);
    writeBytes(folder.file("b"), data);
    std::filesystem::create_directory(folder.file("out"));
    // out/a.kes already exists, so the -O case keeps a's target and writes only b's.
    writeBytes(folder.file("out/a.kes"), old);
    writeBytes(folder.file("kept"), old);

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
        std::size_t lines;
    };
    // The first three cases each meet one existing target and so give one line and status 1; the
    // last writes a new file with no line.
    const Case cases[] = {
        {"one file, -o onto an existing file",
         {"encrypt", "-n", "-o", folder.file("kept"), folder.file("a")},
         1,
         1},
        {"long form",
         {"encrypt", "--no-clobber", "-o", folder.file("kept"), folder.file("a")},
         1,
         1},
        {"a folder: one kept, one written",
         {"encrypt", "-n", "-O", folder.file("out"), folder.file("a"), folder.file("b")},
         1,
         1},
        {"a new file is written",
         {"encrypt", "-n", "-o", folder.file("new"), folder.file("a")},
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolResult result = runTool(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.errorText;
        EXPECT_EQ(lineCount(result.errorText), c.lines) << result.errorText;
        if (c.lines > 0) {
            EXPECT_TRUE(contains(result.errorText, "not replacing")) << result.errorText;
            EXPECT_TRUE(contains(result.errorText, "exists")) << result.errorText;
        }
    }
    // -n left both existing targets as they were.
    EXPECT_EQ(readBytes(folder.file("kept")), old);
    EXPECT_EQ(readBytes(folder.file("out/a.kes")), old);
    // b's result was written although a's target was kept in the same run.
    EXPECT_EQ(DynamicDecrypt(readBytes(folder.file("out/b.kes")), ""), data);
    EXPECT_EQ(DynamicDecrypt(readBytes(folder.file("new")), ""), data);
    // Nothing else appeared: no temporary files beside the kept targets.
    EXPECT_EQ(folder.entries(), (std::set<std::string>{"a", "b", "out", "kept", "new"}));
}

}  // namespace
}  // namespace kestrune::cli::testing
