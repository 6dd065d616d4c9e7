/*
 * Aligns the two-column tables in help text by terminal display width rather than by bytes.
 * alignColumns splits the text with linesOf and gathers runs of lines that tableRow parses as term
 * and text. Deeper-indented continuation lines join the row above them. Every term in a run is
 * padded to the widest term plus two columns, measured by displayWidth. Lines outside a run are
 * copied unchanged.
 */
#include "app/cli/help_columns.h"

#include <cwchar>
#include <optional>
#include <vector>

namespace kestrune::cli {
namespace {

// Lines indented by this much or more go on with the text of the table row above them.
constexpr std::size_t kContinuationIndent = 10;

struct Row {
    std::string term;  // with its indentation
    std::string text;  // empty for a line that goes on with the row above
};

// Splits on '\n' only. A trailing newline yields a final empty line, and empty text yields one
// empty line, so joining with '\n' gives the text back.
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(at));
            break;
        }
        lines.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// "  -k, --key-file KEYFILE   read the key..." as its term and its text.
std::optional<Row> tableRow(const std::string& line) {
    // The gap is the first double space after the term starts, so a term may hold single spaces,
    // as in "-k, --key-file KEYFILE". A line without a double space, or with nothing after it, is
    // not a row.
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t gap = line.find("  ", start);
    if (gap == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t text = line.find_first_not_of(' ', gap);
    if (text == std::string::npos) {
        return std::nullopt;
    }
    return Row{line.substr(0, gap), line.substr(text)};
}

bool continuesRow(const std::string& line) {
    const std::size_t start = line.find_first_not_of(' ');
    return start != std::string::npos && start >= kContinuationIndent;
}

}  // namespace

std::size_t displayWidth(std::string_view utf8) {
    std::size_t width = 0;
    std::size_t at = 0;
    while (at < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        // The length comes from the lead byte alone: a stray continuation byte counts as a
        // two-byte lead, and a sequence cut off by the end shrinks to what remains.
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        length = std::min(length, utf8.size() - at);
        // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three and 0x07 for
        // four.
        char32_t point = length == 1 ? lead : lead & (0x3Fu >> (length - 1));
        for (std::size_t k = 1; k < length; ++k) {
            point = point << 6 | (static_cast<unsigned char>(utf8[at + k]) & 0x3Fu);
        }
        const int columns = ::wcwidth(static_cast<wchar_t>(point));
        // A negative wcwidth, for an unprintable or unknown character, counts as one column.
        width += columns < 0 ? 1 : static_cast<std::size_t>(columns);
        at += length;
    }
    return width;
}

std::string alignColumns(std::string_view text) {
    const std::vector<std::string> lines = linesOf(text);
    std::string aligned;
    std::size_t i = 0;
    while (i < lines.size()) {
        std::vector<Row> table;
        std::size_t end = i;
        while (end < lines.size()) {
            // A continuation is taken only after a row has started, and only when the line does
            // not parse as a row. A deep-indented line that does parse is neither, so it ends the
            // table.
            if (!table.empty() && continuesRow(lines[end]) && !tableRow(lines[end])) {
                table.push_back({{}, lines[end].substr(lines[end].find_first_not_of(' '))});
            } else if (const std::optional<Row> row = tableRow(lines[end]);
                       row && !continuesRow(lines[end])) {
                table.push_back(*row);
            } else {
                break;
            }
            ++end;
        }
        if (table.empty()) {
            aligned += lines[i];
            aligned += i + 1 < lines.size() ? "\n" : "";
            ++i;
            continue;
        }
        // column is the widest term plus two. For example, terms of width 4 and 22 put every text
        // at column 24, so the first term gets 20 spaces and a continuation gets all 24.
        std::size_t column = 0;
        for (const Row& row : table) {
            column = std::max(column, displayWidth(row.term) + 2);
        }
        for (const Row& row : table) {
            const std::string& term = row.term;
            aligned += term;
            aligned += std::string(column - displayWidth(term), ' ');
            aligned += row.text;
            aligned += "\n";
        }
        i = end;
        // Every table line was given a '\n'. When the table reaches the text's end, the last one
        // is dropped to match linesOf's split.
        if (i == lines.size()) {
            aligned.pop_back();  // the text's own end
        }
    }
    return aligned;
}

}  // namespace kestrune::cli
