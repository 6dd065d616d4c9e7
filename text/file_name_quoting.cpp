#include "text/file_name_quoting.h"

#include <array>
#include <cstdint>

#include "text/utf8_sequence.h"

namespace kestrune {
namespace {

// C1 controls (U+0080..U+009F) act as terminal controls too; in UTF-8 they are C2 80..C2 9F.
bool isC1Control(std::string_view sequence) {
    return sequence.size() == 2 && static_cast<std::uint8_t>(sequence[0]) == 0xC2 &&
           static_cast<std::uint8_t>(sequence[1]) < 0xA0;
}

void appendEscape(std::string& out, std::uint8_t byte) {
    switch (byte) {
        case '\a':
            out += "\\a";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\v':
            out += "\\v";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\r':
            out += "\\r";
            return;
        default:
            break;
    }
    constexpr std::array<char, 8> kOctal{'0', '1', '2', '3', '4', '5', '6', '7'};
    out += '\\';
    out += kOctal[(byte >> 6) & 7];
    out += kOctal[(byte >> 3) & 7];
    out += kOctal[byte & 7];
}

// Appends name with every byte that is not part of a printable character escaped; returns
// whether anything was escaped. inDollarQuotes: the result goes inside $'...', where a quote and
// a backslash need escaping too.
bool appendEscaped(std::string& out, std::string_view name, bool inDollarQuotes) {
    bool escaped = false;
    std::size_t at = 0;
    while (at < name.size()) {
        const std::size_t length = Utf8SequenceLength(name, at);
        const auto lead = static_cast<std::uint8_t>(name[at]);
        if (length == 0 || (length == 1 && (lead < 0x20 || lead == 0x7F)) ||
            isC1Control(name.substr(at, length))) {
            const std::size_t count = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < count; ++i) {
                appendEscape(out, static_cast<std::uint8_t>(name[at + i]));
            }
            escaped = true;
            at += count;
            continue;
        }
        if (inDollarQuotes && (lead == '\'' || lead == '\\')) {
            out += '\\';
        }
        out.append(name.substr(at, length));
        at += length;
    }
    return escaped;
}

bool needsEscapes(std::string_view name) {
    std::string scratch;
    return appendEscaped(scratch, name, false);
}

}  // namespace

std::string QuotedFileName(std::string_view name) {
    std::string out;
    if (!needsEscapes(name)) {
        // 'it'\''s': a quote inside single quotes ends them, adds an escaped quote, reopens.
        out += '\'';
        for (const char c : name) {
            if (c == '\'') {
                out += "'\\''";
            } else {
                out += c;
            }
        }
        out += '\'';
        return out;
    }
    out += "$'";
    appendEscaped(out, name, true);
    out += '\'';
    return out;
}

std::string EscapedFileName(std::string_view name) {
    std::string out;
    appendEscaped(out, name, false);
    return out;
}

}  // namespace kestrune
