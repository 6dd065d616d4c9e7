#include "platform/file_name_quoting.h"

#include <array>
#include <cstdint>

namespace kestrune {
namespace {

// The length of the valid UTF-8 sequence starting at text[at] (a printable or not character),
// or 0 when the bytes there make no character. Overlong forms, surrogates and values above
// U+10FFFF are not characters.
std::size_t utf8SequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    if (byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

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
        const std::size_t length = utf8SequenceAt(name, at);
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
