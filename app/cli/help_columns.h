#pragma once

// Help texts set in columns by what a terminal shows, not by bytes: a Chinese character takes
// two columns, so a translation cannot align its columns by counting characters.

#include <string>
#include <string_view>

namespace kestrune::cli {

// The columns a UTF-8 text takes on a terminal (wcwidth of each character under the current
// locale; one column where it knows none).
[[nodiscard]] std::size_t displayWidth(std::string_view utf8);

// text with each table in it aligned: a table is a run of lines of the form "TERM  TEXT" (the
// term after any indentation, then two spaces or more), each possibly followed by lines indented
// by ten spaces or more that go on with its text. Within a table, every text starts in the column
// two after its widest term; the lines around the tables are kept as they are.
[[nodiscard]] std::string alignColumns(std::string_view text);

}  // namespace kestrune::cli
