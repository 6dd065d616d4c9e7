/*
 * Converts text between UTF-8 and code page 936, with CodePage936 supplying each character's form.
 * Both directions copy runs of ASCII bytes unchanged and hand each other character to the table or
 * to ReadUtf8Sequence. Output collects the result in a 4096-byte buffer and moves it into the
 * target string whenever it fills and again in its destructor. Each converter therefore keeps its
 * Output in an inner block, so that everything is flushed before the string is returned.
 */
#include "text/text_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "text/code_page_936.h"
#include "text/utf8_sequence.h"

namespace kestrune {
namespace {

// Stands in for each invalid UTF-8 sequence when encoding.
constexpr char32_t kReplacementCharacter = 0xFFFD;

// The end of the run of ASCII bytes that starts at `at`: both directions copy such runs as they
// are.
std::size_t asciiEnd(std::string_view s, std::size_t at) {
    // Returns s.size() when no byte at or above 0x80 follows. For "ab" followed by such a byte,
    // starting from 0 gives 2.
    const auto end = std::find_if(s.begin() + static_cast<std::ptrdiff_t>(at), s.end(),
                                  [](char c) { return (c & 0x80) != 0; });
    return static_cast<std::size_t>(end - s.begin());
}

// Output gathered in a small buffer and appended to a string when the buffer fills: a character
// costs a few stores instead of a call into the string.
class Output {
public:
    explicit Output(std::string& target) : m_target(target) {}
    ~Output() { flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void append(std::string_view bytes) {
        // When the bytes do not fit in the free space, the buffer is emptied first. A run larger
        // than the whole buffer then goes straight to the target, which keeps the order because
        // nothing is left buffered.
        if (bytes.size() > m_buffer.size() - m_used) {
            flush();
            if (bytes.size() > m_buffer.size()) {
                m_target.append(bytes);
                return;
            }
        }
        std::memcpy(m_buffer.data() + m_used, bytes.data(), bytes.size());
        m_used += bytes.size();
    }

    // A form of CodePage936::formOf.
    void appendForm(std::uint32_t form) {
        makeRoom();
        const std::size_t length = CodePage936::formLength(form);
        // Writes the form's bytes most significant first: for a length of 2 the shifts are 8, then
        // 0.
        for (std::size_t i = length; i-- > 0;) {
            m_buffer[m_used++] = static_cast<char>(form >> (8 * i));
        }
    }

    void appendUtf8(char32_t c) {
        makeRoom();
        // Standard UTF-8 layout. For example, 0xE9 is below 0x800 and becomes 0xC3 (0xC0 | 0xE9 >>
        // 6) followed by 0xA9 (0x80 | 0x29).
        if (c < 0x80) {
            m_buffer[m_used++] = static_cast<char>(c);
        } else if (c < 0x800) {
            m_buffer[m_used++] = static_cast<char>(0xC0 | c >> 6);
            m_buffer[m_used++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            m_buffer[m_used++] = static_cast<char>(0xE0 | c >> 12);
            m_buffer[m_used++] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
            m_buffer[m_used++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            m_buffer[m_used++] = static_cast<char>(0xF0 | c >> 18);
            m_buffer[m_used++] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
            m_buffer[m_used++] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
            m_buffer[m_used++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    void flush() {
        m_target.append(m_buffer.data(), m_used);
        m_used = 0;
    }

private:
    // Every character's bytes, in either encoding, fit in four.
    void makeRoom() {
        // Guarantees four free bytes, so the character writers can store without checking each
        // byte.
        if (m_buffer.size() - m_used < 4) {
            flush();
        }
    }

    std::string& m_target;
    std::array<char, 4096> m_buffer;
    // The count of buffered bytes that have not yet reached m_target.
    std::size_t m_used = 0;
};

}  // namespace

EncodedText EncodeUtf8Text(std::string_view utf8) {
    const CodePage936& codePage = CodePage936::instance();
    EncodedText result;
    result.bytes.reserve(utf8.size() + utf8.size() / 4);
    {
        // The block ends Output's life here, so its destructor flushes the buffer before result is
        // returned.
        Output out(result.bytes);
        for (std::size_t at = 0; at < utf8.size();) {
            const std::size_t ascii = asciiEnd(utf8, at);
            out.append(utf8.substr(at, ascii - at));
            at = ascii;
            if (at == utf8.size()) {
                break;
            }
            const Utf8Sequence step = ReadUtf8Sequence(utf8, at);
            // A step is at least one byte long, so the loop always advances, even over an
            // ill-formed byte.
            at += step.length;
            if (!step.valid) {
                ++result.replacements;
            }
            // Only invalid input adds to the count; a U+FFFD already present in the text is
            // encoded as itself and not counted.
            out.appendForm(codePage.formOf(step.valid ? step.codePoint : kReplacementCharacter));
        }
    }
    return result;
}

std::vector<std::uint8_t> TextToBytes(std::string_view utf8) {
    const std::string bytes = EncodeUtf8Text(utf8).bytes;
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::string KeyTextFromUtf8(std::string_view utf8) {
    return EncodeUtf8Text(utf8).bytes;
}

std::string BytesToText(std::span<const std::uint8_t> bytes) {
    const CodePage936& codePage = CodePage936::instance();
    // Everything from the first zero byte onward is ignored, and the zero itself is not decoded.
    const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<std::size_t>(zero - bytes.begin()));
    std::string text;
    text.reserve(all.size() + all.size() / 2);
    {
        Output out(text);
        for (std::size_t at = 0; at < all.size();) {
            const std::size_t ascii = asciiEnd(all, at);
            out.append(all.substr(at, ascii - at));
            at = ascii;
            if (at == all.size()) {
                break;
            }
            const CodePage936::Character character =
                codePage.characterAt(bytes.data() + at, all.size() - at);
            out.appendUtf8(character.scalar);
            at += character.length;
        }
    }
    return text;
}

}  // namespace kestrune
