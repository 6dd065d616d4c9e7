// What the block format does not protect against, shown on the real code. README.md's section on
// the format's strength points here.

#include <gtest/gtest.h>

#include <string>

#include "cipher/dynamic_cipher.h"

namespace kestrune {
namespace {

const Bytes kSecret = [] {
    const std::string_view text = "The meeting moves to Thursday.";
    return Bytes(text.begin(), text.end());
}();

SeedSource seed() {
    return [] { return BlockSeed{0x00C0FFEE, 77}; };
}

TEST(FormatWeakness, KeysWithTheSameByteXorAndLengthModEightAreTheSameKey) {
    // The whole key reaches the body as one byte: the XOR of its stamped bytes.
    const Bytes block = DynamicEncrypt(kSecret, "correct horse", seed());
    EXPECT_EQ(DynamicDecrypt(block, "horse correct"), kSecret);  // same bytes, other order
    EXPECT_EQ(DynamicDecrypt(block, "correct horse\x01\x01\x01\x01\x01\x01\x01\x01"), kSecret);
}

TEST(FormatWeakness, AnyBlockOpensWithOneOfAThousandShortKeys) {
    // The header hands over the time bytes; only 256 key folds times 4 key lengths remain.
    const Bytes block = DynamicEncrypt(kSecret, "a long and carefully chosen passphrase", seed());
    int opened = 0;
    for (int length = 1; length <= 4; ++length) {
        for (int first = 0; first < 256; ++first) {
            std::string key(static_cast<std::size_t>(length), 'a');
            key[0] = static_cast<char>(first);
            opened += DynamicDecrypt(block, key) == kSecret ? 1 : 0;
        }
    }
    EXPECT_GE(opened, 1);
}

TEST(FormatWeakness, FourKnownBytesOfDataGiveAwayAllTheRest) {
    // The body is the data XORed with a 4-byte pattern: a known start, such as a file type's
    // magic number, hands over the pattern and with it everything else, no key needed.
    const Bytes data = [] {
        const std::string_view pdf = "%PDF-1.7 the rest is meant to stay secret";
        return Bytes(pdf.begin(), pdf.end());
    }();
    const Bytes block = DynamicEncrypt(data, "a long and carefully chosen passphrase", seed());
    Bytes recovered(block.begin() + kHeaderSize, block.end());
    const std::string_view knownStart = "%PDF";
    for (std::size_t j = 0; j < recovered.size(); ++j) {
        const auto pattern =
            static_cast<std::uint8_t>(block[kHeaderSize + j % 4] ^ knownStart[j % 4]);
        recovered[j] = static_cast<std::uint8_t>(block[kHeaderSize + j] ^ pattern);
    }
    EXPECT_EQ(recovered, data);
}

TEST(FormatWeakness, FlippedBodyBitsFlipTheSameBitsOfTheData) {
    Bytes block = DynamicEncrypt(kSecret, "key", seed());
    block[8 + 4] ^= 0x20;  // nothing notices
    Bytes expected = kSecret;
    expected[4] ^= 0x20;
    EXPECT_EQ(DynamicDecrypt(block, "key"), expected);
}

TEST(FormatWeakness, HeaderRevealsTheUptimeAndTheMaskByte) {
    const Bytes block = DynamicEncrypt(kSecret, "any key", seed());
    const auto word = [&](std::size_t at) {
        return static_cast<std::uint32_t>(block[at]) |
               static_cast<std::uint32_t>(block[at + 1]) << 8 |
               static_cast<std::uint32_t>(block[at + 2]) << 16 |
               static_cast<std::uint32_t>(block[at + 3]) << 24;
    };
    const std::uint32_t mask = ~(word(0) ^ word(4));
    EXPECT_EQ(mask, 77u);
    EXPECT_EQ(word(4) ^ (mask * 0x01010101u), 0x00C0FFEEu);  // milliseconds since boot
    EXPECT_EQ(block.size(), kSecret.size() + kHeaderSize);   // and the exact length
}

}  // namespace
}  // namespace kestrune
