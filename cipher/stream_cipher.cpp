#include "cipher/stream_cipher.h"

#include <algorithm>

namespace kestrune {
namespace {

void storeLittleEndian(std::uint32_t value, std::uint8_t* out) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace

StreamEncryptor::StreamEncryptor(std::string_view keyText, BlockSeed seed) {
    detail::FourBytes timeBytes{};
    storeLittleEndian(seed.uptime, timeBytes.data());
    detail::FourBytes stamp{};
    for (std::size_t i = 0; i < 4; ++i) {
        stamp[i] = static_cast<std::uint8_t>(timeBytes[i] ^ seed.mask);
    }
    const std::uint32_t stampWord =
        static_cast<std::uint32_t>(stamp[0]) | static_cast<std::uint32_t>(stamp[1]) << 8 |
        static_cast<std::uint32_t>(stamp[2]) << 16 | static_cast<std::uint32_t>(stamp[3]) << 24;
    const std::uint32_t lockWord = ~static_cast<std::uint32_t>(seed.mask) ^ stampWord;
    storeLittleEndian(lockWord, m_header.data());
    std::copy(stamp.begin(), stamp.end(), m_header.begin() + 4);

    m_mixer = detail::BodyMixer(EffectiveKeyText(keyText), stamp, timeBytes);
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
