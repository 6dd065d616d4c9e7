/*
 * Encrypts and decrypts whole blocks: encryption runs one StreamEncryptor over the data behind its
 * header, and decryption rebuilds the mixer from the block's own header.
 */
#include "cipher/dynamic_cipher.h"

#include <algorithm>

#include "cipher/body_mixer.h"
#include "cipher/stream_cipher.h"

namespace kestrune {

std::string_view EffectiveKeyText(std::string_view keyText) {
    return keyText.empty() ? DefaultKeyText : keyText;
}

Bytes DynamicEncrypt(std::span<const std::uint8_t> data, std::string_view keyText,
                     const SeedSource& seeds) {
    // Returning before seeds() is called means an empty input never draws a seed.
    if (data.empty()) {
        return {};
    }
    StreamEncryptor encryptor(keyText, seeds());
    Bytes block(kHeaderSize + data.size());
    std::copy(encryptor.header().begin(), encryptor.header().end(), block.begin());
    encryptor.transform(data, std::span(block).subspan(kHeaderSize));
    return block;
}

Bytes DynamicDecrypt(std::span<const std::uint8_t> block, std::string_view keyText) {
    if (block.size() < kMinimumBlockSize) {
        return {};
    }
    // MixerForHeader takes the key as given, so the empty-key default is applied here; on the
    // encrypting side StreamEncryptor applies it.
    detail::BodyMixer mixer =
        detail::MixerForHeader(EffectiveKeyText(keyText), block.first<kHeaderSize>());
    Bytes data(block.size() - kHeaderSize);
    mixer.apply(block.subspan(kHeaderSize), data);
    return data;
}

}  // namespace kestrune
