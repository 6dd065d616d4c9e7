#include "cipher/crc32.h"

#include <array>
#include <cstddef>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__) && \
    !defined(KESTRUNE_PORTABLE)
#define KESTRUNE_CRC32_CLMUL 1
#include <immintrin.h>
#endif

namespace kestrune {
namespace {

// Slicing by 16: table[k][b] is the CRC state contribution of byte b followed by k zero bytes, so
// sixteen bytes are folded in with sixteen independent lookups instead of a chain of sixteen.
constexpr std::size_t kSlices = 16;
using Tables = std::array<std::array<std::uint32_t, 256>, kSlices>;

constexpr Tables makeTables() {
    Tables tables{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t crc = b;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        tables[0][b] = crc;
    }
    for (std::size_t k = 1; k < kSlices; ++k) {
        for (std::uint32_t b = 0; b < 256; ++b) {
            const std::uint32_t previous = tables[k - 1][b];
            tables[k][b] = (previous >> 8) ^ tables[0][previous & 0xFF];
        }
    }
    return tables;
}

constexpr Tables kTables = makeTables();

std::uint32_t load32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

#ifdef KESTRUNE_CRC32_CLMUL
// x folded forward by the distance k stands for, onto next.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Folds the 16-byte blocks left (length is a multiple of 16) into x1, then reduces it: 128 bits
// to 64, and by Barrett to the 32 of the state.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t finishClmul(__m128i x1,
                                                                   const std::uint8_t* p,
                                                                   std::size_t length) {
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    while (length >= 16) {
        x1 = fold(x1, k3k4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        length -= 16;
    }
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x2b = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
    x2b = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5k0, 0x00), x2b);
    x2b = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    x2b = _mm_clmulepi64_si128(_mm_and_si128(x2b, low32), poly, 0x00);
    x1 = _mm_xor_si128(x1, x2b);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

// Folding with carry-less multiplication (Gopal et al., "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ Instruction", Intel, 2009), with the constants for the reflected
// polynomial 0xEDB88320 given there: 64 bytes a step in four lanes, folded into one and reduced
// by Barrett. Takes and gives the inverted state, as the table loop does; length is at least 64
// and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t foldClmul(const std::uint8_t* p,
                                                                 std::size_t length,
                                                                 std::uint32_t state) {
    const auto load = [](const std::uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += 64;
    length -= 64;
    while (length >= 64) {
        x1 = fold(x1, k1k2, load(p));
        x2 = fold(x2, k1k2, load(p + 16));
        x3 = fold(x3, k1k2, load(p + 32));
        x4 = fold(x4, k1k2, load(p + 48));
        p += 64;
        length -= 64;
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    return finishClmul(x1, p, length);
}

// The same over 128 bytes a step in four 256-bit lanes (two 128-bit folds each), where the
// processor multiplies 256 bits at once. The fold constants are x^(1024+32) and x^(1024-32)
// modulo the polynomial, reflected, as the paper derives them for any distance (its k1, k2 for
// 512 bits are x^544 and x^480); the eight 128-bit lanes are then folded into one with k3, k4.
// Length is at least 128 and a multiple of 16.
__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) std::uint32_t foldClmul256(
    const std::uint8_t* p, std::size_t length, std::uint32_t state) {
    const auto* load = reinterpret_cast<const __m256i*>(p);
    const __m256i k = _mm256_setr_epi64x(0x01e88ef372, 0x014a7fe880, 0x01e88ef372, 0x014a7fe880);
    __m256i y[4];
    for (int i = 0; i < 4; ++i) y[i] = _mm256_loadu_si256(load + i);
    y[0] = _mm256_xor_si256(y[0], _mm256_setr_epi32(static_cast<int>(state), 0, 0, 0, 0, 0, 0, 0));
    load += 4;
    length -= 128;
    while (length >= 128) {
        for (int i = 0; i < 4; ++i) {
            y[i] = _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(y[i], k, 0x00),
                                                     _mm256_clmulepi64_epi128(y[i], k, 0x11)),
                                    _mm256_loadu_si256(load + i));
        }
        load += 4;
        length -= 128;
    }
    p = reinterpret_cast<const std::uint8_t*>(load);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    __m128i x = _mm256_castsi256_si128(y[0]);
    x = fold(x, k3k4, _mm256_extracti128_si256(y[0], 1));
    for (int i = 1; i < 4; ++i) {
        x = fold(x, k3k4, _mm256_castsi256_si128(y[i]));
        x = fold(x, k3k4, _mm256_extracti128_si256(y[i], 1));
    }
    // The rest, and the reduction, as the 128-bit version does from its single lane.
    return finishClmul(x, p, length);
}

bool hasClmul256() {
    static const bool has = __builtin_cpu_supports("vpclmulqdq") &&
                            __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") &&
                            __builtin_cpu_supports("sse4.1");
    return has;
}

bool hasClmul() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

}  // namespace

void Crc32::update(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = m_state;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    const auto& t = kTables;
#ifdef KESTRUNE_CRC32_CLMUL
    if (n >= 128 && hasClmul256()) {
        const std::size_t folded = n & ~std::size_t{15};
        crc = foldClmul256(p, folded, crc);
        p += folded;
        n -= folded;
    } else if (n >= 64 && hasClmul()) {
        const std::size_t folded = n & ~std::size_t{15};
        crc = foldClmul(p, folded, crc);
        p += folded;
        n -= folded;
    }
#endif
    while (n >= kSlices) {
        const std::uint32_t a = load32(p) ^ crc;
        const std::uint32_t b = load32(p + 4);
        const std::uint32_t c = load32(p + 8);
        const std::uint32_t d = load32(p + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
        p += kSlices;
        n -= kSlices;
    }
    while (n-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    m_state = crc;
}

std::uint32_t Crc32Of(std::span<const std::uint8_t> bytes) {
    Crc32 crc;
    crc.update(bytes);
    return crc.value();
}

}  // namespace kestrune
