#pragma once

// Internal to the cipher: the per-byte stream that both directions XOR into the body.
//
// Body byte j is XORed with every stamped key byte K[i] ^ stamp[i % 4] and with the time byte
// T[(n + j) % 4], n being the key length. The key part is the same for every byte, so it folds into
// one byte once per block, and the whole stream is a 4-byte pattern repeated along the body.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kestrune::detail {

using FourBytes = std::array<std::uint8_t, 4>;

// From this length on, a transform stores its output around the cache (where the processor has
// SSE2): it writes far more than the caches hold, and nothing reads it back soon.
inline constexpr std::size_t kAroundCacheBytes = std::size_t{4} << 20;

class BodyMixer {
public:
    BodyMixer() = default;
    // effectiveKey must not be empty; stamp is what the key pass uses, timeBytes what the body
    // pass uses (on decryption: the stamp and the time bytes as read from the header).
    BodyMixer(std::string_view effectiveKey, const FourBytes& stamp, const FourBytes& timeBytes);

    // Mixes the next in.size() body bytes into out; in and out may be the same memory.
    void apply(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

    [[nodiscard]] std::uint64_t position() const { return m_position; }

private:
    FourBytes m_pattern{};  // m_pattern[j % 4] is XORed into body byte j
    std::uint64_t m_position = 0;
};

// The header fields as the decryptor reads them back from the first 8 bytes of a block.
BodyMixer MixerForHeader(std::string_view effectiveKey, std::span<const std::uint8_t, 8> header);

}  // namespace kestrune::detail
