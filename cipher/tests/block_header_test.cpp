#include "cipher/block_header.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kestrune
