#include "text/text_form.h"

#include <algorithm>
#include <string_view>

#include "text/text_codec.h"
#include "text/utf8_sequence.h"

namespace kestrune {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

void append(std::vector<std::uint8_t>& out, std::string_view bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// How many bytes at the end of text may be the start of a UTF-8 character whose other bytes are
// still to come: a lead byte with fewer continuation bytes after it than it announces.
std::size_t cutCharacterLength(std::string_view text) {
    const std::size_t look = std::min<std::size_t>(3, text.size());
    for (std::size_t back = 1; back <= look; ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0u) == 0x80u) {
            continue;  // a continuation byte: its lead is further back
        }
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// The length of the code-page character that starts with lead (GB18030's structure: one byte
// below 0x81 and at 0xFF, four when the second byte is a digit, two otherwise); 0 when second is
// not known yet.
std::size_t codePageCharacterLength(std::uint8_t lead, std::optional<std::uint8_t> second) {
    if (lead < 0x81 || lead == 0xFF) {
        return 1;
    }
    if (!second) {
        return 0;
    }
    return *second >= 0x30 && *second <= 0x39 ? 4 : 2;
}

}  // namespace

std::optional<std::uint64_t> TextFormEncoder::add(std::span<const std::uint8_t> piece,
                                                  std::vector<std::uint8_t>& out) {
    m_pending.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    std::string_view text = m_pending;
    std::uint64_t offset = m_offset;
    if (!m_started) {
        if (text.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(text)) {
            return std::nullopt;  // may still become a byte-order mark
        }
        m_started = true;
        if (text.starts_with(kByteOrderMark)) {
            text.remove_prefix(kByteOrderMark.size());
            offset += kByteOrderMark.size();
        }
    }
    // A character cut at the end waits for the rest; so does a CR, whose LF may come next.
    std::size_t keep = cutCharacterLength(text);
    if (keep == 0 && !text.empty() && text.back() == '\r') {
        keep = 1;
    }
    const std::string_view whole = text.substr(0, text.size() - keep);
    if (const auto bad = FirstInvalidUtf8(whole)) {
        return offset + *bad;
    }
    // Line breaks to CR LF, then the code page; the encoder never replaces anything in text that
    // is well-formed.
    std::string lines;
    lines.reserve(whole.size() + whole.size() / 32);
    for (const char c : whole) {
        if (c == '\n') {
            if (!m_afterCr) {
                lines += "\r\n";
            }
            m_afterCr = false;
        } else if (c == '\r') {
            lines += "\r\n";
            m_afterCr = true;
        } else {
            lines += c;
            m_afterCr = false;
        }
    }
    const std::vector<std::uint8_t> bytes = TextToBytes(lines);
    out.insert(out.end(), bytes.begin(), bytes.end());
    offset += whole.size();
    m_pending = std::string(text.substr(whole.size()));
    m_offset = offset;
    return std::nullopt;
}

std::optional<std::uint64_t> TextFormEncoder::finish(std::vector<std::uint8_t>& out) {
    if (!m_started && !m_pending.empty()) {
        m_started = true;  // a text shorter than a byte-order mark
    }
    if (m_pending == "\r") {
        append(out, "\r\n");
        m_pending.clear();
    }
    if (!m_pending.empty()) {
        const auto bad = FirstInvalidUtf8(m_pending);
        return m_offset + bad.value_or(0);
    }
    return std::nullopt;
}

void TextFormDecoder::add(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
    // Whole characters only; the last one may be cut and waits for its other bytes.
    std::size_t whole = 0;
    while (whole < m_pending.size()) {
        const std::optional<std::uint8_t> second =
            whole + 1 < m_pending.size() ? std::optional<std::uint8_t>(m_pending[whole + 1])
                                         : std::nullopt;
        const std::size_t length = codePageCharacterLength(m_pending[whole], second);
        if (length == 0 || whole + length > m_pending.size()) {
            break;
        }
        whole += length;
    }
    convert(std::span(m_pending).first(whole), out);
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(whole));
}

void TextFormDecoder::finish(std::vector<std::uint8_t>& out) {
    convert(m_pending, out);
    m_pending.clear();
}

void TextFormDecoder::convert(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
    // The codec reads up to a zero byte; each zero is passed on by itself.
    while (!bytes.empty()) {
        const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
        const auto run = bytes.first(static_cast<std::size_t>(zero - bytes.begin()));
        for (const char c : BytesToText(run)) {
            if (c == '\n' && m_afterCr) {
                m_afterCr = false;
                continue;
            }
            m_afterCr = c == '\r';
            out.push_back(static_cast<std::uint8_t>(c == '\r' ? '\n' : c));
        }
        if (zero == bytes.end()) {
            break;
        }
        out.push_back(0);
        m_afterCr = false;
        bytes = bytes.subspan(run.size() + 1);
    }
}

}  // namespace kestrune
