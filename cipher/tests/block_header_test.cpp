#include "cipher/block_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

namespace kestrune {
namespace {

TEST(BlockHeader, EveryBlockTheEncryptorWritesPasses) {
    std::mt19937 rng(7);
    for (int mask = 2; mask <= 255; ++mask) {
        const auto uptime = static_cast<std::uint32_t>(rng());
        const Bytes block = DynamicEncrypt(Bytes{1, 2, 3}, "key", [&] {
            return BlockSeed{uptime, static_cast<std::uint8_t>(mask)};
        });
        const auto header = ReadBlockHeader(block);
        ASSERT_TRUE(header.has_value()) << mask;
        EXPECT_EQ(header->mask, mask);
        EXPECT_EQ(header->uptime, uptime);
    }
}

TEST(BlockHeader, BytesTheEncryptorCannotHaveWrittenFail) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"seven bytes of a real header", {0x87, 0x82, 0xE0, 0xC6, 0x53, 0x7D, 0x1F}},
        {"plain text", {'H', 'e', 'l', 'l', 'o', ',', ' ', 'w'}},
        {"all zero", Bytes(8, 0)},
        // lock XOR stamp = 0xFFFFFFFF and 0xFFFFFFFE: mask bytes 0 and 1, which are never drawn.
        {"mask 0", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"mask 1", {0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"upper bytes not all 0xFF", {0xD4, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ReadBlockHeader(c.bytes).has_value()) << c.what;
    }
}

TEST(BlockHeader, TheWorkedHeaderGivesItsUptimeAndMask) {
    const Bytes header{0x87, 0x82, 0xE0, 0xC6, 0x53, 0x7D, 0x1F, 0x39, 0x00};
    const auto facts = ReadBlockHeader(header);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->mask, 43);
    EXPECT_EQ(facts->uptime, 0x12345678u);
}

// The worked header of the format's description, both ways: the encoder writes exactly these bytes
// for its seed, and the decoder reads the same fields back from them.
TEST(BlockHeader, EncodesAndDecodesTheWorkedHeader) {
    const std::array<std::uint8_t, kHeaderSize> worked{0x87, 0x82, 0xE0, 0xC6,
                                                       0x53, 0x7D, 0x1F, 0x39};
    EXPECT_EQ(EncodeBlockHeader({.uptime = 0x12345678u, .mask = 43}), worked);
    const HeaderFields fields = DecodeBlockHeader(worked);
    EXPECT_TRUE(fields.wellFormed);
    EXPECT_EQ(fields.mask, 43);
    EXPECT_EQ(fields.stamp, (std::array<std::uint8_t, 4>{0x53, 0x7D, 0x1F, 0x39}));
    EXPECT_EQ(fields.timeBytes, (std::array<std::uint8_t, 4>{0x78, 0x56, 0x34, 0x12}));
}

// Every seed's header decodes to its own mask and time bytes, and is the one the whole-block
// encryptor puts in front of the data.
TEST(BlockHeader, EveryEncodedHeaderDecodesToItsSeed) {
    std::mt19937 rng(11);
    for (int mask = 0; mask <= 255; ++mask) {
        const BlockSeed seed{static_cast<std::uint32_t>(rng()), static_cast<std::uint8_t>(mask)};
        const auto header = EncodeBlockHeader(seed);
        const HeaderFields fields = DecodeBlockHeader(header);
        EXPECT_EQ(fields.mask, mask);
        EXPECT_EQ(fields.wellFormed, mask >= 2) << mask;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(fields.timeBytes[i], static_cast<std::uint8_t>(seed.uptime >> (8 * i)));
            EXPECT_EQ(fields.stamp[i], header[4 + i]);
        }
        if (mask >= 2) {
            const Bytes block = DynamicEncrypt(Bytes{9}, "key", [&] { return seed; });
            EXPECT_TRUE(std::equal(header.begin(), header.end(), block.begin())) << mask;
        }
    }
}

}  // namespace
}  // namespace kestrune
