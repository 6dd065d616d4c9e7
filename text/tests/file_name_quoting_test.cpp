#include "text/file_name_quoting.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(FileNameQuoting, NamesStayOneHarmlessLine) {
    const struct {
        std::string_view name;
        std::string_view quoted;
        std::string_view escaped;
    } cases[] = {
        {"report.kes", "'report.kes'", "report.kes"},
        {"with space", "'with space'", "with space"},
        {"中文 名.txt", "'中文 名.txt'", "中文 名.txt"},
        {"it's", "'it'\\''s'", "it's"},
        {"a\nb", "$'a\\nb'", "a\\nb"},
        {"\x1b[31mred", "$'\\033[31mred'", "\\033[31mred"},
        {"tab\there", "$'tab\\there'", "tab\\there"},
        {"caf\xe9", "$'caf\\351'", "caf\\351"},
        {"it's\n", "$'it\\'s\\n'", "it's\\n"},
        {"back\\slash\r", "$'back\\\\slash\\r'", "back\\slash\\r"},
        // A C1 control (U+009B, the one-byte CSI) in its UTF-8 form, then "2J" (\x32 is '2').
        {"\xc2\x9b\x32J", "$'\\302\\2332J'", "\\302\\2332J"},
        // Overlong and surrogate forms are not characters.
        {"\xc0\xaf", "$'\\300\\257'", "\\300\\257"},
        {"\xed\xa0\x80", "$'\\355\\240\\200'", "\\355\\240\\200"},
        {"\x7f", "$'\\177'", "\\177"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuotedFileName(c.name), c.quoted) << c.name;
        EXPECT_EQ(EscapedFileName(c.name), c.escaped) << c.name;
    }
}

}  // namespace
}  // namespace kestrune
