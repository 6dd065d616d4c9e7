// Key-file reading in process: a key file's bytes in, the key text or the problem out.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/cli/key_source.h"

namespace {

using kestrune::cli::KeyFileText;
using Problem = KeyFileText::Problem;

// One row of the table: the file's bytes, an encoding name or nullopt for reading as UTF-8, the
// size limit, and the expected problem, key text and offset.
struct KeyFileCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> encoding;
    std::size_t limit;
    Problem problem;
    std::string key;        // when problem is None
    std::size_t badOffset;  // NotUtf8, NotInEncoding, HasZeroByte
};

// Rows that test the size bound pass 5 instead, so that six bytes are enough to cross it.
constexpr std::size_t kLimit = kestrune::cli::kMaximumKeySize;

// The rows pin the trimming rules: a leading UTF-8 byte order mark and exactly one final LF or
// CRLF are dropped, a lone CR and spaces stay, and a file left with nothing is Empty. The offset
// counts bytes from the start of the input, so in TruncatedSequence it is 3, where the cut-short
// sequence begins. AtTheLimit shows the limit is judged after the line break goes: six bytes with
// limit 5 pass, while six key bytes in OverTheLimit do not.
const KeyFileCase kKeyFileCases[] = {
    {"PlainKey", "secret", std::nullopt, kLimit, Problem::None, "secret", 0},
    {"OneLineFeedDropped", "secret\n", std::nullopt, kLimit, Problem::None, "secret", 0},
    {"OneCrLfDropped", "secret\r\n", std::nullopt, kLimit, Problem::None, "secret", 0},
    {"OnlyOneLineBreakDropped", "secret\n\n", std::nullopt, kLimit, Problem::None, "secret\n", 0},
    {"LoneCarriageReturnKept", "secret\r", std::nullopt, kLimit, Problem::None, "secret\r", 0},
    {"SpacesKept", " two words ", std::nullopt, kLimit, Problem::None, " two words ", 0},
    {"ByteOrderMarkDropped", "\xef\xbb\xbfsecret\r\n", std::nullopt, kLimit, Problem::None,
     "secret", 0},
    {"ChineseUtf8", "\xe5\xaf\x86\xe9\x92\xa5", std::nullopt, kLimit, Problem::None,
     "\xe5\xaf\x86\xe9\x92\xa5", 0},
    {"GbkConverted", "\xc3\xdc\xd4\xbf\n", "GBK", kLimit, Problem::None, "\xe5\xaf\x86\xe9\x92\xa5",
     0},
    {"Utf16ConvertedWithItsMark", std::string("\xff\xfek\0e\0y\0", 8), "UTF-16", kLimit,
     Problem::None, "key", 0},
    {"NotUtf8", "ab\xff", std::nullopt, kLimit, Problem::NotUtf8, "", 2},
    {"TruncatedSequence", "key\xe5\xaf", std::nullopt, kLimit, Problem::NotUtf8, "", 3},
    {"UnknownEncoding", "key", "NO-SUCH-ENCODING", kLimit, Problem::UnknownEncoding, "", 0},
    {"NotInEncoding", "ab\xff", "UTF-8", kLimit, Problem::NotInEncoding, "", 2},
    {"Empty", "", std::nullopt, kLimit, Problem::Empty, "", 0},
    {"OnlyALineBreak", "\r\n", std::nullopt, kLimit, Problem::Empty, "", 0},
    {"OnlyAByteOrderMark", "\xef\xbb\xbf", std::nullopt, kLimit, Problem::Empty, "", 0},
    {"Utf16ReadAsUtf8", std::string("k\0e\0y\0", 6), std::nullopt, kLimit, Problem::HasZeroByte, "",
     1},
    {"AtTheLimit", "12345\n", std::nullopt, 5, Problem::None, "12345", 0},
    {"OverTheLimit", "123456", std::nullopt, 5, Problem::TooLarge, "", 0},
};

class KeyFileBytes : public testing::TestWithParam<KeyFileCase> {};

TEST_P(KeyFileBytes, GiveTheKeyOrTheProblem) {
    const KeyFileCase& c = GetParam();
    const KeyFileText result = kestrune::cli::keyTextOfFile(c.bytes, c.encoding, c.limit);
    EXPECT_EQ(result.problem, c.problem);
    // Checked on every row, so a refused file must leave utf8 empty.
    EXPECT_EQ(result.utf8, c.key);
    // badOffset is only compared for these three problems; the other rows carry a 0 that is never
    // checked.
    if (c.problem == Problem::NotUtf8 || c.problem == Problem::NotInEncoding ||
        c.problem == Problem::HasZeroByte) {
        EXPECT_EQ(result.badOffset, c.badOffset);
    }
}

INSTANTIATE_TEST_SUITE_P(KeyFile, KeyFileBytes, testing::ValuesIn(kKeyFileCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
