#pragma once

// Chunk-by-chunk encryption and decryption. Feeding any split of the input through these gives
// exactly the bytes of DynamicEncrypt / DynamicDecrypt, so files of any size can be processed in
// constant memory.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cipher/block_seed.h"
#include "cipher/body_mixer.h"
#include "cipher/dynamic_cipher.h"

namespace kestrune {

class StreamEncryptor {
public:
    StreamEncryptor(std::string_view keyText, BlockSeed seed);

    // The 8 bytes that go in front of the body.
    [[nodiscard]] const std::array<std::uint8_t, kHeaderSize>& header() const { return m_header; }

    // Encrypts the next in.size() data bytes into out (same size; may be the same memory).
    void transform(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
    void transform(std::span<std::uint8_t> inPlace) { transform(inPlace, inPlace); }

    [[nodiscard]] std::uint64_t bodyBytes() const { return m_mixer.position(); }

private:
    std::array<std::uint8_t, kHeaderSize> m_header{};
    detail::BodyMixer m_mixer;
};

class StreamDecryptor {
public:
    explicit StreamDecryptor(std::string_view keyText);

    // Takes the next bytes of the block. Header bytes are held back until all 8 have arrived;
    // body bytes are decrypted in place. Returns the decrypted bytes: a tail of chunk, possibly
    // empty.
    [[nodiscard]] std::span<std::uint8_t> transform(std::span<std::uint8_t> chunk);
    // The same, reading from in and writing the decrypted bytes to the front of out, which must
    // be at least in.size() long (and may be the same memory as in). Returns the part of out
    // written.
    [[nodiscard]] std::span<std::uint8_t> transform(std::span<const std::uint8_t> in,
                                                    std::span<std::uint8_t> out);

    // False until the header is complete and at least one body byte has been decrypted. A block
    // that ends while this is false was too short and carries nothing.
    [[nodiscard]] bool hasBody() const { return m_mixer.position() > 0; }
    [[nodiscard]] std::uint64_t bodyBytes() const { return m_mixer.position(); }

private:
    std::string m_effectiveKey;
    std::array<std::uint8_t, kHeaderSize> m_header{};
    std::size_t m_headerFill = 0;
    detail::BodyMixer m_mixer;
};

}  // namespace kestrune
