/*
 * Converts between bytes and standard Base64 text, and both directions append to a buffer the
 * caller already holds. Encoding packs each 3 bytes into a 24-bit group and writes four 6-bit
 * alphabet indices, padding a short tail with '='. Decoding maps characters back through a
 * 256-entry table built from the same alphabet at compile time, so the two directions always
 * agree.
 */
#include "cipher/base64.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace kestrune {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
// Marks bytes outside the alphabet; real values run 0 to 63, so 0xFF never collides with one.
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kInvalid);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        // The cast keeps the index in 0..255 whatever the signedness of char; 'a', at position 26,
        // gets 26.
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecodeTable = makeDecodeTable();

// Makes room for extra more elements. Growing at least twofold keeps appending line by line to
// one output linear: reserving only what each line needs would move the whole output every time.
template <typename Container>
void reserveMore(Container& out, std::size_t extra) {
    const std::size_t needed = out.size() + extra;
    if (needed > out.capacity()) {
        out.reserve(std::max(needed, 2 * out.capacity()));
    }
}

}  // namespace

const std::array<std::uint8_t, 256>& Base64DecodeTable() {
    return kDecodeTable;
}

void AppendBase64(std::span<const std::uint8_t> bytes, std::string& out) {
    // Each 3 bytes, or part of 3, take 4 characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    reserveMore(out, (bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kAlphabet[(group >> 18) & 0x3F];
        out += kAlphabet[(group >> 12) & 0x3F];
        out += kAlphabet[(group >> 6) & 0x3F];
        out += kAlphabet[group & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 0) {
        return;
    }
    // The missing bytes of a short tail count as zero: 1 byte gives two characters and two pads, 2
    // bytes give three characters and one pad.
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) {
        group |= std::uint32_t{bytes[i + 1]} << 8;
    }
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : kPad;
    out += kPad;
}

std::string EncodeBase64(std::span<const std::uint8_t> bytes) {
    std::string text;
    AppendBase64(bytes, text);
    return text;
}

Base64Error AppendDecodedBase64(std::string_view text, std::vector<std::uint8_t>& out) {
    // A stray character is the clearer report, so it goes before the length.
    for (const char c : text) {
        if (c != kPad && kDecodeTable[static_cast<unsigned char>(c)] == kInvalid) {
            return Base64Error::BadCharacter;
        }
    }
    if (text.size() % 4 != 0) {
        return Base64Error::BadPadding;
    }
    // fail cuts out back to this size, so a group that fails after earlier groups were pushed
    // leaves nothing behind.
    const std::size_t start = out.size();
    reserveMore(out, text.size() / 4 * 3);
    const auto fail = [&](Base64Error error) {
        out.resize(start);
        return error;
    };
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding may only fill the last one or two places of the last group.
        std::size_t padding = 0;
        if (last && text[i + 3] == kPad) {
            padding = text[i + 2] == kPad ? 2 : 1;
        }
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4 - padding; ++k) {
            const std::uint8_t value = kDecodeTable[static_cast<unsigned char>(text[i + k])];
            if (value == kInvalid) {
                // A '=' in the last group but outside its padded tail, as in "AB=C", is
                // BadPadding; in any earlier group it is BadCharacter.
                return fail(text[i + k] == kPad && last ? Base64Error::BadPadding
                                                        : Base64Error::BadCharacter);
            }
            group |= std::uint32_t{value} << (18 - 6 * k);
        }
        // Two pads leave 12 bits, and only the top 8 form a byte, so the second character's low 4
        // bits must be zero: "QQ==" decodes to 0x41, but "QR==" is refused.
        if (padding == 2 && (group & 0xFFFF) != 0) {
            return fail(Base64Error::NonZeroPadBits);
        }
        // One pad leaves 18 bits for 2 bytes, so the third character's low 2 bits must be zero.
        if (padding == 1 && (group & 0xFF) != 0) {
            return fail(Base64Error::NonZeroPadBits);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
    }
    return Base64Error::None;
}

}  // namespace kestrune
