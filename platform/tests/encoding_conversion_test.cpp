/*
 * Checks ConvertToUtf8 against a table of encoding names and byte strings. Each case gives the
 * expected status, the UTF-8 result when converted, and for invalid input the offset of the first
 * byte that could not be read. Unknown and empty encoding names both give UnknownEncoding.
 */
#include "platform/encoding_conversion.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune {
namespace {

TEST(ConvertToUtf8, ReadsOtherEncodingsExactly) {
    using Status = Utf8Conversion::Status;
    struct Case {
        const char* encoding;
        std::string bytes;
        Status status;
        std::string utf8;  // when converted
        // Compared only when the status is InvalidInput.
        std::size_t invalidOffset;
    };
    const Case cases[] = {
        {"GBK", "\xD6\xD0\xCE\xC4 key", Status::Converted, "\xE4\xB8\xAD\xE6\x96\x87 key", 0},
        {"CP936", "\x80", Status::Converted, "\xE2\x82\xAC", 0},                    // the euro sign
        {"GB18030", "\x95\x32\x82\x36", Status::Converted, "\xF0\xA0\x80\x80", 0},  // U+20000
        {"ISO-8859-1", "caf\xE9", Status::Converted, "caf\xC3\xA9", 0},
        {"UTF-16LE", std::string("k\0\x2D\x4E", 4), Status::Converted, "k\xE4\xB8\xAD", 0},
        {"UTF-8", "\xEF\xBB\xBFkey", Status::Converted, "\xEF\xBB\xBFkey", 0},
        {"GBK", "", Status::Converted, "", 0},
        {"GBK", "ab\xD6", Status::InvalidInput, "", 2},     // cut off
        {"GBK", "a\xFF\xFF", Status::InvalidInput, "", 1},  // no such character
        {"UTF-8", "ok\xC0\xAF", Status::InvalidInput, "", 2},
        {"NO-SUCH-ENCODING", "key", Status::UnknownEncoding, "", 0},
        {"", "key", Status::UnknownEncoding, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        const Utf8Conversion result = ConvertToUtf8(c.bytes, c.encoding);
        EXPECT_EQ(result.status, c.status);
        // Every case that does not convert expects an empty result, so no partly converted text
        // may be returned.
        EXPECT_EQ(result.utf8, c.utf8);
        if (c.status == Status::InvalidInput) {
            EXPECT_EQ(result.invalidOffset, c.invalidOffset);
        }
    }
}

}  // namespace
}  // namespace kestrune
