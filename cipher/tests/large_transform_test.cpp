// Transforms of detail::kAroundCacheBytes and more take their own path: single bytes up to the
// first 16-byte-aligned output address, 64-byte blocks stored around the cache, single bytes after
// the last whole block. Every output misalignment within a cache line, with input misalignments
// and stream phases varied along, must give the reference cipher's bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "cipher/body_mixer.h"
#include "cipher/dynamic_cipher.h"
#include "cipher/stream_cipher.h"
#include "reference_cipher.h"

namespace kestrune {
namespace {

constexpr BlockSeed kSeed{0x5EED1234, 199};
constexpr std::string_view kKey = "abc";
// Not a multiple of 64, so that every run has a tail after its last whole block.
constexpr std::size_t kDataSize = detail::kAroundCacheBytes + 77;
constexpr std::size_t kCacheLine = 64;

// Room for size bytes that start misalignment bytes after a 64-byte boundary.
class MisalignedBuffer {
public:
    MisalignedBuffer(std::size_t size, std::size_t misalignment)
        : m_storage(size + 2 * kCacheLine) {
        const auto address = reinterpret_cast<std::uintptr_t>(m_storage.data());
        const std::size_t toBoundary = (kCacheLine - address % kCacheLine) % kCacheLine;
        m_bytes = std::span(m_storage).subspan(toBoundary + misalignment, size);
    }
    [[nodiscard]] std::span<std::uint8_t> bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_storage;
    std::span<std::uint8_t> m_bytes;
};

// The index of the first byte that differs, or "none". memcmp and memcpy keep these tests quick
// in the sanitizer build, where a plain loop over 4 MiB is slow.
std::string firstDifference(std::span<const std::uint8_t> actual,
                            std::span<const std::uint8_t> expected) {
    if (actual.size() != expected.size()) {
        return "size " + std::to_string(actual.size()) + " != " + std::to_string(expected.size());
    }
    if (std::memcmp(actual.data(), expected.data(), actual.size()) == 0) {
        return "none";
    }
    const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin());
    return std::to_string(a - actual.begin());
}

void copyInto(std::span<const std::uint8_t> from, std::span<std::uint8_t> to) {
    std::memcpy(to.data(), from.data(), from.size());
}

class LargeTransform : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_data = new Bytes(kDataSize);
        for (std::size_t i = 0; i < kDataSize; ++i) {
            (*s_data)[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
        }
        s_block = new Bytes(reference::encrypt(*s_data, kKey, kSeed.uptime, kSeed.mask));
    }
    static void TearDownTestSuite() {
        delete s_data;
        delete s_block;
    }
    static std::span<const std::uint8_t> data() { return *s_data; }
    static std::span<const std::uint8_t> block() { return *s_block; }
    static std::span<const std::uint8_t> body() { return block().subspan(kHeaderSize); }

    static Bytes* s_data;
    static Bytes* s_block;
};

Bytes* LargeTransform::s_data = nullptr;
Bytes* LargeTransform::s_block = nullptr;

// From one buffer into another. A short first piece of 0..3 bytes puts the large transform at
// each phase of the 4-byte stream pattern, and at each phase the large transform's output meets
// every misalignment 0..63; the input's misalignment is varied along, and meets every value too.
TEST_F(LargeTransform, EncryptsIntoEveryOutputMisalignment) {
    const std::size_t inputSteps[] = {0, 1, 13, 32};
    for (std::size_t first = 0; first < 4; ++first) {
        for (std::size_t outShift = 0; outShift < kCacheLine; ++outShift) {
            const std::size_t inShift = (outShift + inputSteps[first]) % kCacheLine;
            // The large transform starts `first` bytes in, at outShift.
            MisalignedBuffer in(kDataSize + kCacheLine,
                                (inShift + kCacheLine - first) % kCacheLine);
            MisalignedBuffer out(kDataSize + kCacheLine,
                                 (outShift + kCacheLine - first) % kCacheLine);
            const auto source = in.bytes().first(kDataSize);
            const auto target = out.bytes().first(kDataSize);
            copyInto(data(), source);

            StreamEncryptor encryptor(kKey, kSeed);
            encryptor.transform(source.first(first), target.first(first));
            encryptor.transform(source.subspan(first), target.subspan(first));
            ASSERT_EQ(firstDifference(target, body()), "none")
                << "large transform's output at +" << outShift << ", input at +" << inShift
                << ", after " << first << " bytes";
        }
    }
}

// In place, both directions: the tool and the window transform their buffers in place. The
// phase changes every 16 misalignments, so each phase meets every misalignment within 16 bytes.
TEST_F(LargeTransform, EncryptsAndDecryptsInPlaceAtEveryMisalignment) {
    for (std::size_t shift = 0; shift < kCacheLine; ++shift) {
        const std::size_t first = shift / 16;
        MisalignedBuffer buffer(block().size(), shift);
        const auto plain = buffer.bytes().first(kDataSize);
        copyInto(data(), plain);
        StreamEncryptor encryptor(kKey, kSeed);
        encryptor.transform(plain.first(first));
        encryptor.transform(plain.subspan(first));
        ASSERT_EQ(firstDifference(plain, body()), "none")
            << "encryption at +" << shift << " after " << first << " bytes";

        // The header and the first bytes in one chunk, the rest in another.
        copyInto(block(), buffer.bytes());
        StreamDecryptor decryptor(kKey);
        const std::size_t cut = kHeaderSize + first;
        const auto head = decryptor.transform(buffer.bytes().first(cut));
        const auto rest = decryptor.transform(buffer.bytes().subspan(cut));
        ASSERT_EQ(head.size(), first);
        ASSERT_EQ(firstDifference(rest, data().subspan(first)), "none")
            << "decryption at +" << shift << " after " << first << " bytes";
        ASSERT_EQ(firstDifference(head, data().first(first)), "none");
    }
}

// Lengths at the threshold, through the whole-buffer calls and the stream. The reference's block
// of a prefix of the data is the same prefix of its block of all the data.
TEST_F(LargeTransform, LengthsAroundTheThresholdMatchTheReference) {
    for (const std::size_t size :
         {detail::kAroundCacheBytes - 1, detail::kAroundCacheBytes, detail::kAroundCacheBytes + 1,
          detail::kAroundCacheBytes + 63, kDataSize}) {
        const auto part = data().first(size);
        const auto expected = block().first(kHeaderSize + size);
        const Bytes encrypted = DynamicEncrypt(part, kKey, [] { return kSeed; });
        ASSERT_EQ(firstDifference(encrypted, expected), "none") << size;
        ASSERT_EQ(firstDifference(DynamicDecrypt(expected, kKey), part), "none") << size;
        for (std::size_t shift = 0; shift < 16; ++shift) {
            MisalignedBuffer buffer(size, shift);
            copyInto(part, buffer.bytes());
            StreamEncryptor encryptor(kKey, kSeed);
            encryptor.transform(buffer.bytes());
            ASSERT_EQ(firstDifference(buffer.bytes(), expected.subspan(kHeaderSize)), "none")
                << size << " at +" << shift;
        }
    }
}

}  // namespace
}  // namespace kestrune
