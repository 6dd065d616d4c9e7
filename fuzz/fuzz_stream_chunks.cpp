// The stream cipher fed in pieces the fuzzer chooses, over inputs generated up to a little over
// 8 MiB: piece and input sizes cluster around the sizes the program really uses (the tool's
// 256 KiB buffer, the window's 8 MiB write-back step, the 4 MiB from which transforms store
// around the cache) and their neighbours. Encrypting piece by piece must give the whole-buffer
// block, decrypting it piece by piece (other cuts, the header split too) must give the data back,
// and both must match the byte-by-byte reference where it is affordable.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "cipher/body_mixer.h"
#include "cipher/dynamic_cipher.h"
#include "cipher/stream_cipher.h"
#include "reference_cipher.h"

namespace {

constexpr std::size_t kToolBuffer = std::size_t{256} << 10;
constexpr std::size_t kWriteBackStep = std::size_t{8} << 20;
constexpr std::size_t kAroundCache = kestrune::detail::kAroundCacheBytes;

// Reads the fuzzer's bytes one at a time; zeros once they run out.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint16_t word() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
    bool empty() const { return m_at >= m_size; }
    std::string text(std::size_t length) {
        std::string out;
        while (out.size() < length && !empty()) {
            out += static_cast<char>(byte());
        }
        return out;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// A size near one of the program's own: a base picked by the low bits, moved by up to +-2047.
std::size_t sizeNearBases(std::uint16_t choice) {
    const std::size_t bases[] = {
        0, 64, kToolBuffer, 2 * kToolBuffer, kAroundCache, kWriteBackStep, kToolBuffer / 2, 0};
    const std::size_t base = bases[choice & 7u];
    const std::size_t offset = (choice >> 3) & 0x7FFu;
    const bool down = (choice & 0x8000u) != 0;
    if (down) {
        return base > offset ? base - offset : 1;
    }
    return base + offset + (base == 0 ? 1 : 0);
}

// The cut points of [0, total): piece lengths from the fuzzer's words, cycled until the end.
std::vector<std::size_t> cutsFrom(const std::vector<std::uint16_t>& choices, std::size_t total) {
    std::vector<std::size_t> cuts;
    std::size_t at = 0;
    for (std::size_t i = 0; at < total; ++i) {
        const std::size_t piece =
            choices.empty() ? total : sizeNearBases(choices[i % choices.size()]);
        at = std::min(total, at + piece);
        cuts.push_back(at);
    }
    return cuts;
}

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader reader(data, size);
    std::uint32_t uptime = 0;
    for (int i = 0; i < 4; ++i) {
        uptime = uptime << 8 | reader.byte();
    }
    const kestrune::BlockSeed seed{uptime, static_cast<std::uint8_t>(reader.byte() % 254 + 2)};
    const std::string key = reader.text(reader.byte() % 16);
    const std::size_t total = std::min(sizeNearBases(reader.word()), kWriteBackStep + 4096);
    const std::uint8_t fill = reader.byte();
    std::vector<std::uint16_t> encryptChoices;
    std::vector<std::uint16_t> decryptChoices;
    for (std::size_t i = 0; !reader.empty() && i < 64; ++i) {
        (i % 2 == 0 ? encryptChoices : decryptChoices).push_back(reader.word());
    }

    // Data: a pseudo-random pattern of a prime length, repeated, so that no piece of it lines up
    // with the cipher's 4-byte pattern or 64-byte blocks.
    std::vector<std::uint8_t> pattern(4093);
    std::uint32_t state = 0x9E3779B9u ^ fill;
    for (auto& byte : pattern) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    std::vector<std::uint8_t> plain(total);
    for (std::size_t at = 0; at < total; at += pattern.size()) {
        std::copy_n(pattern.begin(), std::min(pattern.size(), total - at),
                    plain.begin() + static_cast<std::ptrdiff_t>(at));
    }

    const kestrune::Bytes block = kestrune::DynamicEncrypt(plain, key, [&] { return seed; });
    check(block.size() == total + kestrune::kHeaderSize);
    check(kestrune::DynamicDecrypt(block, key) == plain);
    // The reference does total x key-length byte operations.
    if (total * std::max<std::size_t>(kestrune::EffectiveKeyText(key).size(), 1) <=
        (std::size_t{1} << 20)) {
        check(block == kestrune::reference::encrypt(plain, key, seed.uptime, seed.mask));
    }

    // Encryption piece by piece, alternately in place and into another buffer.
    kestrune::StreamEncryptor encryptor(key, seed);
    check(std::equal(encryptor.header().begin(), encryptor.header().end(), block.begin()));
    std::vector<std::uint8_t> work = plain;
    std::vector<std::uint8_t> other(total);
    std::size_t begin = 0;
    std::size_t piece = 0;
    for (const std::size_t end : cutsFrom(encryptChoices, total)) {
        const auto in = std::span(work).subspan(begin, end - begin);
        if (piece++ % 2 == 0) {
            encryptor.transform(in);
        } else {
            const auto out = std::span(other).subspan(begin, end - begin);
            encryptor.transform(in, out);
            std::copy(out.begin(), out.end(), in.begin());
        }
        begin = end;
    }
    check(encryptor.bodyBytes() == total);
    check(std::equal(work.begin(), work.end(), block.begin() + kestrune::kHeaderSize));

    // Decryption piece by piece over the whole block, header included.
    std::vector<std::uint8_t> blockCopy = block;
    kestrune::StreamDecryptor decryptor(key);
    std::size_t produced = 0;
    begin = 0;
    for (const std::size_t end : cutsFrom(decryptChoices, blockCopy.size())) {
        const auto out = decryptor.transform(std::span(blockCopy).subspan(begin, end - begin));
        check(produced + out.size() <= total);
        check(std::equal(out.begin(), out.end(),
                         plain.begin() + static_cast<std::ptrdiff_t>(produced)));
        produced += out.size();
        check(decryptor.hasBody() == (produced > 0));
        begin = end;
    }
    check(produced == total);
    return 0;
}
