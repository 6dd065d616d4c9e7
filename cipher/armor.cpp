#include "cipher/armor.h"

#include <algorithm>

#include "cipher/base64.h"

namespace kestrune {
namespace {

// Longer lines cannot be a BEGIN, END or Base64 line, whatever spaces surround them; only this
// much of a line is kept, so a long line of mail text costs no memory.
constexpr std::size_t kMaxKeptLine = 256;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The line as it was before a mail or chat program touched it: without a byte-order mark, the
// indentation and reply quoting in front ("> ", "> > ", ">> "), and the spaces and tabs after it.
// None of these characters can begin a marker line or occur in Base64, so nothing that belongs to
// the block is cut.
std::string_view unwrapped(std::string_view line) {
    if (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    while (!line.empty() && (isBlank(line.front()) || line.front() == '>')) line.remove_prefix(1);
    while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
    return line;
}

ArmorError fromBase64Error(Base64Error error) {
    switch (error) {
        case Base64Error::None:
            return ArmorError::None;
        case Base64Error::BadCharacter:
            return ArmorError::BadCharacter;
        case Base64Error::BadPadding:
            return ArmorError::BadPadding;
        case Base64Error::NonZeroPadBits:
            return ArmorError::NonZeroPadBits;
    }
    return ArmorError::BadCharacter;
}

}  // namespace

std::string_view ArmorErrorText(ArmorError error) {
    switch (error) {
        case ArmorError::None:
            return "no error";
        case ArmorError::NoBlock:
            return "no '-----BEGIN KESTRUNE BLOCK-----' line";
        case ArmorError::MissingEnd:
            return "missing '-----END KESTRUNE BLOCK-----' line";
        case ArmorError::SeveralBlocks:
            return "more than one block";
        case ArmorError::BadLineShape:
            return "Base64 lines must be 64 characters, only the last one shorter";
        case ArmorError::BadCharacter:
            return "a character that is not Base64";
        case ArmorError::BadPadding:
            return "bad Base64 padding";
        case ArmorError::NonZeroPadBits:
            return "Base64 padding bits that are not zero";
    }
    return "unknown error";
}

std::string ArmorBlock(std::span<const std::uint8_t> block) {
    std::string text;
    text.reserve(kArmorBeginLine.size() + kArmorEndLine.size() + 2 +
                 (block.size() + 2) / 3 * 4 * (kArmorLineLength + 1) / kArmorLineLength + 1);
    ArmorEncoder encoder;
    encoder.add(block, text);
    encoder.finish(text);
    return text;
}

void ArmorEncoder::beginOnce(std::string& out) {
    if (!m_begun) {
        out += kArmorBeginLine;
        out += '\n';
        m_begun = true;
    }
}

void ArmorEncoder::add(std::span<const std::uint8_t> bytes, std::string& out) {
    beginOnce(out);
    if (!m_pending.empty()) {
        const std::size_t take = std::min(kArmorBytesPerLine - m_pending.size(), bytes.size());
        m_pending.insert(m_pending.end(), bytes.begin(),
                         bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (m_pending.size() < kArmorBytesPerLine) {
            return;
        }
        AppendBase64(m_pending, out);
        out += '\n';
        m_pending.clear();
    }
    while (bytes.size() >= kArmorBytesPerLine) {
        AppendBase64(bytes.first(kArmorBytesPerLine), out);
        out += '\n';
        bytes = bytes.subspan(kArmorBytesPerLine);
    }
    m_pending.assign(bytes.begin(), bytes.end());
}

void ArmorEncoder::finish(std::string& out) {
    beginOnce(out);
    if (!m_pending.empty()) {
        AppendBase64(m_pending, out);
        out += '\n';
        m_pending.clear();
    }
    out += kArmorEndLine;
    out += '\n';
}

ArmorError ArmorDecoder::add(std::string_view text, std::vector<std::uint8_t>& out) {
    while (m_error == ArmorError::None && !text.empty()) {
        // CR LF, a lone LF and a lone CR (old Mac mail) each end a line; the LF of a CR LF that
        // arrives in the next piece ends nothing.
        if (m_lastWasCr && text.front() == '\n') {
            m_lastWasCr = false;
            text.remove_prefix(1);
            continue;
        }
        const std::size_t newline = text.find_first_of("\r\n");
        const std::string_view piece = text.substr(0, newline);
        if (!m_lineTooLong) {
            if (m_partialLine.size() + piece.size() <= kMaxKeptLine) {
                m_partialLine += piece;
            } else {
                m_lineTooLong = true;
                m_partialLine.clear();
            }
        }
        if (newline == std::string_view::npos) {
            m_lastWasCr = false;
            break;
        }
        m_lastWasCr = text[newline] == '\r';
        text.remove_prefix(newline + 1);
        m_error = takeLine(m_partialLine, out);
        m_partialLine.clear();
        m_lineTooLong = false;
    }
    return m_error;
}

ArmorError ArmorDecoder::finish(std::vector<std::uint8_t>& out) {
    if (m_error == ArmorError::None && (!m_partialLine.empty() || m_lineTooLong)) {
        m_error = takeLine(m_partialLine, out);  // the last line, without a line break
        m_partialLine.clear();
    }
    if (m_error == ArmorError::None) {
        if (m_state == State::Before) {
            m_error = ArmorError::NoBlock;
        } else if (m_state == State::Body) {
            m_error = ArmorError::MissingEnd;
        }
    }
    return m_error;
}

std::size_t ArmorDecoder::errorLine() const {
    const bool atALine = m_error != ArmorError::None && m_error != ArmorError::NoBlock &&
                         m_error != ArmorError::MissingEnd;
    return atALine ? m_line : 0;
}

ArmorError ArmorDecoder::takeLine(std::string_view rawLine, std::vector<std::uint8_t>& out) {
    ++m_line;
    // An overlong line is never a marker; in the body it is a shape error.
    const std::string_view line = m_lineTooLong ? std::string_view() : unwrapped(rawLine);
    switch (m_state) {
        case State::Before:
            if (!m_lineTooLong && line == kArmorBeginLine) {
                m_state = State::Body;
            }
            return ArmorError::None;
        case State::After:
            return !m_lineTooLong && line == kArmorBeginLine ? ArmorError::SeveralBlocks
                                                             : ArmorError::None;
        case State::Body:
            break;
    }
    if (!m_lineTooLong && line == kArmorEndLine) {
        m_state = State::After;
        return ArmorError::None;
    }
    if (line == kArmorBeginLine) {
        return ArmorError::SeveralBlocks;
    }
    if (m_afterLastLine != ArmorError::None) {
        return m_afterLastLine;  // only END may follow the last line
    }
    if (m_lineTooLong || line.empty() || line.size() > kArmorLineLength) {
        return ArmorError::BadLineShape;
    }
    const Base64Error error = AppendDecodedBase64(line, out);
    if (error != Base64Error::None) {
        return fromBase64Error(error);
    }
    if (line.back() == '=') {
        m_afterLastLine = ArmorError::BadPadding;
    } else if (line.size() < kArmorLineLength) {
        m_afterLastLine = ArmorError::BadLineShape;
    }
    return ArmorError::None;
}

DearmoredBlock DearmorBlock(std::string_view text) {
    DearmoredBlock result;
    ArmorDecoder decoder;
    decoder.add(text, result.block);
    result.error = decoder.finish(result.block);
    if (result.error != ArmorError::None) {
        result.line = decoder.errorLine();
        result.block.clear();
    }
    return result;
}

bool HoldsArmorBeginLine(std::span<const std::uint8_t> input) {
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    for (std::size_t at = text.find(kArmorBeginLine); at != std::string_view::npos;
         at = text.find(kArmorBeginLine, at + 1)) {
        const std::size_t lineStart = text.find_last_of("\r\n", at);
        const std::size_t begin = lineStart == std::string_view::npos ? 0 : lineStart + 1;
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        if (unwrapped(text.substr(begin, end - begin)) == kArmorBeginLine) {
            return true;
        }
    }
    return false;
}

bool LooksArmored(std::span<const std::uint8_t> input) {
    std::size_t i = 0;
    while (i < input.size() && (isBlank(static_cast<char>(input[i])) || input[i] == '\n')) ++i;
    input = input.subspan(i);
    if (input.size() < kArmorBeginLine.size() ||
        !std::equal(kArmorBeginLine.begin(), kArmorBeginLine.end(), input.begin())) {
        return false;
    }
    // The marker must be the whole line: only blanks may follow it before the line break.
    for (std::size_t k = kArmorBeginLine.size(); k < input.size(); ++k) {
        if (input[k] == '\n') return true;
        if (!isBlank(static_cast<char>(input[k]))) return false;
    }
    return true;
}

}  // namespace kestrune
