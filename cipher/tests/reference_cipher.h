/*
 * A slow, direct model of the block cipher for the tests to compare against. encrypt takes a
 * 4-byte time pattern from uptime and a salted copy of it XORed with c, and XORs the salted
 * pattern into the key bytes. It then XORs every key byte and the time pattern into each data byte
 * and puts an 8-byte header in front. decrypt recovers both patterns from that header and undoes
 * the two passes. A single PhaseCounter runs through the key pass and on into the body pass, so
 * each data byte's pattern position depends on the key's length.
 */
#pragma once

// A line-by-line transcription of the cipher as its format was first described: the key pass,
// then a body pass that XORs every key byte into every data byte. Slow (m x n) and obviously
// faithful; the fast code must produce exactly its bytes.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kestrune::reference {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kDefaultKey =
    "pkvwmzqhrtldnxjbsgyfceouai8361950274%=~(^;!-:)+$?&,";

// Cycles through 1, 2, 3, 4, 1, ... and gives 1 on the first advance; callers use the result as p
// - 1 to index the 4-byte patterns.
class PhaseCounter {
public:
    int advance() {
        m_p = m_p + 1;
        if (m_p > 4) {
            m_p = 1;
        }
        return m_p;
    }

private:
    int m_p = 0;
};

inline Bytes keyBytes(std::string_view keyText) {
    // An empty keyText selects kDefaultKey, so the key bytes come from the default key whenever no
    // key is given.
    const std::string_view effective = keyText.empty() ? kDefaultKey : keyText;
    return Bytes(effective.begin(), effective.end());
}

inline Bytes encrypt(std::span<const std::uint8_t> data, std::string_view keyText,
                     std::uint32_t uptime, std::uint8_t c) {
    Bytes K = keyBytes(keyText);
    const std::size_t n = K.size();
    const std::size_t m = data.size();
    if (m == 0 || n == 0) {
        return {};
    }
    // T holds uptime's bytes in little-endian order and S holds each of them XORed with c; for
    // uptime 0xA1B2C3D4 and c 131 (0x83), T[0] is 0xD4 and S[0] is 0x57.
    std::uint8_t T[4];
    std::uint8_t S[4];
    for (int i = 0; i < 4; ++i) {
        T[i] = static_cast<std::uint8_t>(uptime >> (8 * i));
        S[i] = static_cast<std::uint8_t>(T[i] ^ c);
    }
    PhaseCounter phase;
    for (std::size_t i = 0; i < n; ++i) {
        const int p = phase.advance();
        K[i] = static_cast<std::uint8_t>(K[i] ^ S[p - 1]);
    }
    Bytes B(data.begin(), data.end());
    // The counter is not reset, so data byte j uses pattern byte (n + j) mod 4; with the 3-byte
    // key "abc", byte 0 takes T[3].
    for (std::size_t j = 0; j < m; ++j) {
        const int p = phase.advance();
        for (std::size_t k = 0; k < n; ++k) {
            B[j] = static_cast<std::uint8_t>(B[j] ^ K[k]);
        }
        B[j] = static_cast<std::uint8_t>(B[j] ^ T[p - 1]);
    }
    const std::uint32_t s =
        static_cast<std::uint32_t>(S[0]) | static_cast<std::uint32_t>(S[1]) << 8 |
        static_cast<std::uint32_t>(S[2]) << 16 | static_cast<std::uint32_t>(S[3]) << 24;
    // W is ~c XOR s, so a reader can get c back as ~(W XOR s); the header is W then S, both
    // little-endian, and the block is 8 + m bytes.
    const std::uint32_t W = ~static_cast<std::uint32_t>(c) ^ s;
    Bytes block(8 + m);
    for (std::size_t i = 0; i < 4; ++i) {
        block[i] = static_cast<std::uint8_t>(W >> (8 * i));
        block[4 + i] = S[i];
    }
    for (std::size_t j = 0; j < m; ++j) {
        block[8 + j] = B[j];
    }
    return block;
}

inline Bytes decrypt(std::span<const std::uint8_t> block, std::string_view keyText) {
    const std::size_t L = block.size();
    if (L < 9) {
        return {};
    }
    Bytes K = keyBytes(keyText);
    const std::size_t n = K.size();
    const auto word = [&](std::size_t at) {
        return static_cast<std::uint32_t>(block[at]) |
               static_cast<std::uint32_t>(block[at + 1]) << 8 |
               static_cast<std::uint32_t>(block[at + 2]) << 16 |
               static_cast<std::uint32_t>(block[at + 3]) << 24;
    };
    // Applying ~(W XOR S-word) returns c zero-extended, so v's low byte is c and each Q[i]
    // rebuilds T[i].
    const std::uint32_t v = ~(word(0) ^ word(4));
    std::uint8_t R[4];
    std::uint8_t Q[4];
    for (int i = 0; i < 4; ++i) {
        R[i] = block[4 + static_cast<std::size_t>(i)];
        Q[i] = static_cast<std::uint8_t>(R[i] ^ (v & 0xFF));
    }
    Bytes D(block.begin() + 8, block.end());
    PhaseCounter phase;
    // R equals encrypt's S, so this rebuilds the same salted key, and the phase carries into the
    // body exactly as it does in encrypt.
    for (std::size_t i = 0; i < n; ++i) {
        const int p = phase.advance();
        K[i] = static_cast<std::uint8_t>(K[i] ^ R[p - 1]);
    }
    // The condition j + 9 <= L runs j over the L - 8 body bytes; XOR commutes, so applying the
    // pattern before the key bytes undoes encrypt all the same.
    for (std::size_t j = 0; j + 9 <= L; ++j) {
        const int p = phase.advance();
        D[j] = static_cast<std::uint8_t>(D[j] ^ Q[p - 1]);
        for (std::size_t k = 0; k < n; ++k) {
            D[j] = static_cast<std::uint8_t>(D[j] ^ K[k]);
        }
    }
    return D;
}

}  // namespace kestrune::reference
