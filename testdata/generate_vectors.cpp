// Writes testdata/vectors.tsv to standard output: `generate_vectors > testdata/vectors.tsv`.
// The blocks come from DynamicEncrypt with a fixed seed, the key bytes from the text codec; the
// tests check both against the byte-by-byte reference, and that this output matches the file.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cipher/dynamic_cipher.h"
#include "text/text_codec.h"

namespace {

struct Case {
    std::string name;
    std::string keyUtf8;
    std::uint32_t uptime;
    std::uint8_t mask;
    std::vector<std::uint8_t> data;
};

std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += kDigits[byte >> 4];
        out += kDigits[byte & 15];
    }
    return out;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    return hex(std::string(bytes.begin(), bytes.end()));
}

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Deterministic bytes that do not repeat within a block.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

}  // namespace

int main() {
    std::vector<Case> cases = {
        // The header worked through by hand: 87 82 E0 C6 53 7D 1F 39, whatever key and data.
        {"worked-header", "key", 0x12345678, 43, bytesOf("Kestrune")},
        {"empty-key-is-built-in-key", "", 0x00000000, 2, bytesOf("built-in key")},
        {"built-in-key-text", std::string(kestrune::DefaultKeyText), 0x00000000, 2,
         bytesOf("built-in key")},
        // Two bytes per character in code page 936.
        {"gbk-key", "动态密钥", 0x89ABCDEF, 200, bytesOf("中文数据 and ASCII")},
        // An emoji and a CJK extension B ideograph: four-byte GB18030 forms.
        {"key-outside-code-page-936", "🔑𠀀 key", 0xFFFFFFFF, 255, bytesOf("outside")},
    };
    const char* const keys[] = {"a",       "ab",      "abc",      "abcd",     "abcde",
                                "key six", "seven!!", "8 bytes!", "nine byte"};
    for (std::uint32_t size = 1; size <= 9; ++size) {
        cases.push_back({"size-" + std::to_string(size), keys[size - 1], 0x01020304u * size,
                         static_cast<std::uint8_t>(2 + 28 * size), pattern(size, size)});
    }
    cases.push_back({"large", "large case key", 0x7FFFFFFF, 128, pattern(65539, 99)});

    std::puts(
        "# Known-answer vectors of the Kestrune block format, one case per line, tab-separated.");
    std::puts("# key_utf8: the key text as typed, UTF-8, in hex (empty: the built-in key);");
    std::puts("# key_bytes: its code page 936 bytes (GB18030 four-byte forms for what 936 lacks),");
    std::puts("# which the cipher takes; uptime: 32-bit, hex; mask: the mask byte, decimal;");
    std::puts("# data and block in hex. Made by testdata/generate_vectors.cpp.");
    std::puts("name\tkey_utf8\tkey_bytes\tuptime\tmask\tdata\tblock");
    for (const Case& c : cases) {
        const std::string keyBytes = kestrune::KeyTextFromUtf8(c.keyUtf8);
        const auto block = kestrune::DynamicEncrypt(c.data, keyBytes, [&] {
            return kestrune::BlockSeed{c.uptime, c.mask};
        });
        std::printf("%s\t%s\t%s\t%08x\t%u\t%s\t%s\n", c.name.c_str(), hex(c.keyUtf8).c_str(),
                    hex(keyBytes).c_str(), c.uptime, static_cast<unsigned>(c.mask),
                    hex(c.data).c_str(), hex(block).c_str());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
