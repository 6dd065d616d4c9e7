/*
 * Chunked encryption and decryption over the shared BodyMixer. The encryptor fixes its header from
 * the seed at construction. The decryptor gathers header bytes across calls in m_header, counted
 * by m_headerFill, and builds its mixer once all eight have arrived.
 */
#include "cipher/stream_cipher.h"

#include <algorithm>

#include "cipher/block_header.h"

namespace kestrune {

StreamEncryptor::StreamEncryptor(std::string_view keyText, BlockSeed seed)
    : m_header(EncodeBlockHeader(seed)) {
    // The mixer takes the stamp and time bytes as the header decodes them, which are the values a
    // decryptor will read back from it.
    const HeaderFields fields = DecodeBlockHeader(m_header);
    m_mixer = detail::BodyMixer(EffectiveKeyText(keyText), fields.stamp, fields.timeBytes);
}

void StreamEncryptor::transform(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    m_mixer.apply(in, out);
}

StreamDecryptor::StreamDecryptor(std::string_view keyText)
    : m_effectiveKey(EffectiveKeyText(keyText)) {}

std::span<std::uint8_t> StreamDecryptor::transform(std::span<std::uint8_t> chunk) {
    return transform(chunk, chunk);
}

std::span<std::uint8_t> StreamDecryptor::transform(std::span<const std::uint8_t> in,
                                                   std::span<std::uint8_t> out) {
    std::span<std::uint8_t> written = out;
    if (m_headerFill < kHeaderSize) {
        // Worked case: an in-place first chunk of 10 bytes gives 8 to the header and leaves in at
        // chunk+8, so written becomes the last 2 bytes of out.
        const std::size_t take = std::min(kHeaderSize - m_headerFill, in.size());
        std::copy_n(in.begin(), take, m_header.begin() + static_cast<std::ptrdiff_t>(m_headerFill));
        m_headerFill += take;
        in = in.subspan(take);
        // In place, the body bytes stay where they are; out of place, they start at out's front.
        written = in.data() == out.data() + take ? out.subspan(take) : out;
        if (m_headerFill < kHeaderSize) {
            return written.first(0);  // still inside the header
        }
        m_mixer = detail::MixerForHeader(m_effectiveKey, m_header);
    }
    written = written.first(in.size());
    m_mixer.apply(in, written);
    return written;
}

}  // namespace kestrune
