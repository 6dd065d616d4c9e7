// Key-file reading on any bytes, against an independent reading of the rules: UTF-8 only unless
// an encoding is given, a leading byte-order mark and exactly one trailing LF or CR LF dropped,
// the size limit on what remains, and nothing replaced or dropped silently.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/cli/key_source.h"

namespace {

using kestrune::cli::KeyFileText;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Decodes each sequence to its code point and judges the value, where the code under test
// judges the bytes: the offset of the first sequence that is not UTF-8, if any.
std::optional<std::size_t> firstNonUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 1;
        std::uint32_t value = lead;
        std::uint32_t smallest = 0;
        if (lead >= 0xF0 && lead < 0xF8) {
            length = 4, value = lead & 0x07u, smallest = 0x10000;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3, value = lead & 0x0Fu, smallest = 0x800;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            length = 2, value = lead & 0x1Fu, smallest = 0x80;
        } else if (lead >= 0x80) {
            return at;
        }
        if (at + length > text.size()) {
            return at;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[at + k]);
            if ((next & 0xC0u) != 0x80u) {
                return at;
            }
            value = value << 6 | (next & 0x3Fu);
        }
        if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return at;
        }
        at += length;
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // Byte 0 picks the encoding, byte 1 the limit (small, so that both sides of it are reached).
    static const char* const kEncodings[] = {nullptr, "GBK", "UTF-16", "NO-SUCH-ENCODING"};
    const char* const encodingName = kEncodings[data[0] % 4];
    const std::optional<std::string> encoding =
        encodingName ? std::optional<std::string>(encodingName) : std::nullopt;
    const std::size_t limit = data[1];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    const KeyFileText key = kestrune::cli::keyTextOfFile(bytes, encoding, limit);
    check(key.problem == KeyFileText::Problem::None || key.utf8.empty());
    if (key.problem == KeyFileText::Problem::None) {
        check(key.utf8.size() <= limit);
        check(!firstNonUtf8(key.utf8).has_value());
    }

    if (!encoding) {
        if (const auto bad = firstNonUtf8(bytes)) {
            check(key.problem == KeyFileText::Problem::NotUtf8 && key.badOffset == *bad);
            return 0;
        }
        std::string_view expected = bytes;
        if (expected.starts_with("\xEF\xBB\xBF")) {
            expected.remove_prefix(3);
        }
        if (expected.ends_with("\r\n")) {
            expected.remove_suffix(2);
        } else if (expected.ends_with('\n')) {
            expected.remove_suffix(1);
        }
        if (expected.size() > limit) {
            check(key.problem == KeyFileText::Problem::TooLarge);
        } else if (expected.empty()) {
            check(key.problem == KeyFileText::Problem::Empty);
        } else if (const auto zero = expected.find('\0'); zero != std::string_view::npos) {
            check(key.problem == KeyFileText::Problem::HasZeroByte && key.badOffset == zero);
        } else {
            check(key.problem == KeyFileText::Problem::None && key.utf8 == expected);
        }
    } else if (std::string_view(*encoding) == "NO-SUCH-ENCODING") {
        check(key.problem == KeyFileText::Problem::UnknownEncoding);
    } else if (std::string_view(*encoding) == "GBK") {
        // ASCII is the same in GBK: an ASCII file reads as itself, without its line break.
        bool ascii = true;
        for (const char c : bytes) {
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        }
        if (ascii) {
            std::string_view expected = bytes;
            if (expected.ends_with("\r\n")) {
                expected.remove_suffix(2);
            } else if (expected.ends_with('\n')) {
                expected.remove_suffix(1);
            }
            const bool refused = expected.empty() || expected.find('\0') != std::string_view::npos;
            check(expected.size() > limit ? key.problem == KeyFileText::Problem::TooLarge
                                          : refused || key.utf8 == expected);
        }
    }
    return 0;
}
