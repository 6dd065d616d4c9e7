#include "cipher/body_mixer.h"

#include <cstdint>

#include "cipher/block_header.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace kestrune::detail {

BodyMixer::BodyMixer(std::string_view effectiveKey, const FourBytes& stamp,
                     const FourBytes& timeBytes) {
    // Key pass: key byte i is stamped with stamp[i % 4]; the body pass only ever sees the XOR of
    // all stamped key bytes.
    std::uint8_t keyFold = 0;
    for (std::size_t i = 0; i < effectiveKey.size(); ++i) {
        keyFold ^=
            static_cast<std::uint8_t>(static_cast<std::uint8_t>(effectiveKey[i]) ^ stamp[i % 4]);
    }
    // The phase counter runs on from the key pass, so body byte j meets time byte (n + j) % 4.
    const std::size_t n = effectiveKey.size();
    for (std::size_t q = 0; q < 4; ++q) {
        m_pattern[q] = static_cast<std::uint8_t>(keyFold ^ timeBytes[(n + q) % 4]);
    }
}

namespace {

constexpr std::size_t kBlockBytes = 64;
using PatternBlock = std::array<std::uint8_t, kBlockBytes>;

// XORs whole 64-byte blocks with a pattern block. The fixed inner length lets the compiler turn
// each block into a few vector instructions; on x86-64 a second copy uses AVX2 where the
// processor has it.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void xorBlocks(const std::uint8_t* src, std::uint8_t* dst, std::size_t blocks,
               const PatternBlock& pattern) {
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t k = 0; k < kBlockBytes; ++k) {
            dst[k] = static_cast<std::uint8_t>(src[k] ^ pattern[k]);
        }
        src += kBlockBytes;
        dst += kBlockBytes;
    }
}

#if defined(__SSE2__)
// Storing around the cache, as memcpy does for large copies, saves reading every target line into
// the cache first.

// Like xorBlocks; dst must be 16-byte aligned.
void xorBlocksAroundCache(const std::uint8_t* src, std::uint8_t* dst, std::size_t blocks,
                          const PatternBlock& pattern) {
    __m128i lanes[kBlockBytes / 16];
    for (std::size_t k = 0; k < kBlockBytes / 16; ++k) {
        lanes[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern.data() + 16 * k));
    }
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t k = 0; k < kBlockBytes / 16; ++k) {
            const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * k));
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16 * k),
                             _mm_xor_si128(data, lanes[k]));
        }
        src += kBlockBytes;
        dst += kBlockBytes;
    }
    _mm_sfence();
}
#endif

#if defined(__wasm_simd128__)
// Like xorBlocks, for WebAssembly (the page): the compiler's vector form of xorBlocks checks each
// block for overlap and falls back to bytes, and is several times slower than this. in and out are
// the same memory or do not overlap (see apply), so each lane may be stored as soon as it is read.
void xorBlocksSimd128(const std::uint8_t* src, std::uint8_t* dst, std::size_t blocks,
                      const PatternBlock& pattern) {
    // The pattern repeats every 4 bytes, so its first 16 bytes serve every lane.
    const v128_t lane = wasm_v128_load(pattern.data());
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t k = 0; k < kBlockBytes; k += 16) {
            wasm_v128_store(dst + k, wasm_v128_xor(wasm_v128_load(src + k), lane));
        }
        src += kBlockBytes;
        dst += kBlockBytes;
    }
}
#endif

PatternBlock patternFrom(const FourBytes& pattern, std::uint64_t position) {
    // 64 is a multiple of 4, so the block stays in phase from one block to the next.
    PatternBlock block{};
    for (std::size_t k = 0; k < block.size(); ++k) {
        block[k] = pattern[(position + k) % 4];
    }
    return block;
}

}  // namespace

void BodyMixer::apply(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    const std::size_t length = in.size();
    const std::uint8_t* src = in.data();
    std::uint8_t* dst = out.data();
    std::size_t done = 0;

#if defined(__SSE2__)
    if (length >= kAroundCacheBytes) {
        const auto misalignment = reinterpret_cast<std::uintptr_t>(dst) % 16;
        const std::size_t head = misalignment == 0 ? 0 : 16 - misalignment;
        for (; done < head; ++done) {
            dst[done] = static_cast<std::uint8_t>(src[done] ^ m_pattern[(m_position + done) % 4]);
        }
        const std::size_t blocks = (length - head) / kBlockBytes;
        xorBlocksAroundCache(src + head, dst + head, blocks,
                             patternFrom(m_pattern, m_position + head));
        done = head + blocks * kBlockBytes;
    }
#endif
#if defined(__wasm_simd128__)
    if (done == 0) {
        const std::size_t blocks = length / kBlockBytes;
        xorBlocksSimd128(src, dst, blocks, patternFrom(m_pattern, m_position));
        done = blocks * kBlockBytes;
    }
#endif
    if (done == 0) {
        const std::size_t blocks = length / kBlockBytes;
        xorBlocks(src, dst, blocks, patternFrom(m_pattern, m_position));
        done = blocks * kBlockBytes;
    }
    for (std::size_t i = done; i < length; ++i) {
        dst[i] = static_cast<std::uint8_t>(src[i] ^ m_pattern[(m_position + i) % 4]);
    }
    m_position += length;
}

BodyMixer MixerForHeader(std::string_view effectiveKey, std::span<const std::uint8_t, 8> header) {
    const HeaderFields fields = DecodeBlockHeader(header);
    return BodyMixer(effectiveKey, fields.stamp, fields.timeBytes);
}

}  // namespace kestrune::detail
