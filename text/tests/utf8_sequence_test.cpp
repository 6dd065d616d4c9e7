/*
 * Checks FirstInvalidUtf8 against a table of texts, each paired with the offset it must report or
 * with nothing when the text is well-formed UTF-8. One loop runs every case and labels any failure
 * with the case's name.
 */
#include "text/utf8_sequence.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestrune {
namespace {

TEST(FirstInvalidUtf8, FindsTheFirstBadByte) {
    struct Case {
        const char* what;
        std::string text;
        // The reported offset is where the failing sequence starts, not the byte that breaks it:
        // "cut off before ASCII" expects 0, the lead byte, and not 2, where the ASCII byte sits.
        std::optional<std::size_t> invalidAt;
    };
    const Case cases[] = {
        {"empty", "", std::nullopt},
        {"ASCII", "plain key", std::nullopt},
        {"Chinese", "\xE4\xB8\xAD\xE6\x96\x87", std::nullopt},
        {"emoji", "\xF0\x9F\x94\x91", std::nullopt},
        {"last code point", "\xF4\x8F\xBF\xBF", std::nullopt},
        {"NUL is text", std::string("a\0b", 3), std::nullopt},
        {"Latin-1 e acute", "caf\xE9", 3},
        {"lone continuation", "a\x80", 1},
        {"0xFF", "ab\xFF", 2},
        {"overlong slash", "\xC0\xAF", 0},
        {"overlong three bytes", "x\xE0\x80\xAF", 1},
        {"surrogate", "\xED\xA0\x80", 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"F5 lead", "\xF5\x80\x80\x80", 0},
        {"cut off at the end", "ok\xE4\xB8", 2},
        {"cut off before ASCII",
         "\xE4\xB8"
         "A",
         0},
        {"tag character prefix then A",
         "\xF3\xA0\x80"
         "A",
         0},
    };
    for (const Case& c : cases) {
        // The streamed name identifies which row failed, since every row shares this one
        // assertion.
        EXPECT_EQ(FirstInvalidUtf8(c.text), c.invalidAt) << c.what;
    }
}

}  // namespace
}  // namespace kestrune
