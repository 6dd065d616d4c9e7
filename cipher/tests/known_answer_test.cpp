// The known-answer vectors of testdata/vectors.tsv, against the core and the byte-by-byte
// reference: what another implementation of the format can check itself against must be right.

#include <gtest/gtest.h>

#include <set>

#include "cipher/block_header.h"
#include "cipher/dynamic_cipher.h"
#include "cipher/tests/reference_cipher.h"
#include "testdata/known_answer_vectors.h"

namespace kestrune {
namespace {

TEST(KnownAnswerVectors, MatchTheCoreAndTheReference) {
    const auto cases = vectors::readVectors(KESTRUNE_VECTORS_FILE);
    std::set<std::size_t> sizes;
    for (const vectors::Vector& v : cases) {
        SCOPED_TRACE(v.name);
        sizes.insert(v.data.size());
        ASSERT_EQ(v.block.size(), v.data.size() + kHeaderSize);
        EXPECT_EQ(reference::encrypt(v.data, v.keyBytes, v.uptime, v.mask), v.block);
        EXPECT_EQ(DynamicEncrypt(v.data, v.keyBytes, [&] { return BlockSeed{v.uptime, v.mask}; }),
                  v.block);
        EXPECT_EQ(reference::decrypt(v.block, v.keyBytes), v.data);
        EXPECT_EQ(DynamicDecrypt(v.block, v.keyBytes), v.data);
        const auto header = ReadBlockHeader(v.block);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->uptime, v.uptime);
        EXPECT_EQ(header->mask, v.mask);
    }
    // What the file promises to cover.
    for (std::size_t size = 1; size <= 9; ++size) {
        EXPECT_TRUE(sizes.contains(size)) << size;
    }
    EXPECT_GT(*sizes.rbegin(), std::size_t{65536});
}

TEST(KnownAnswerVectors, TheWorkedHeaderAndTheBuiltInKey) {
    const auto cases = vectors::readVectors(KESTRUNE_VECTORS_FILE);
    const auto find = [&](const std::string& name) {
        for (const vectors::Vector& v : cases) {
            if (v.name == name) return v;
        }
        ADD_FAILURE() << "no case " << name;
        return vectors::Vector{};
    };
    const vectors::Vector worked = find("worked-header");
    ASSERT_GE(worked.block.size(), kHeaderSize);
    EXPECT_EQ(Bytes(worked.block.begin(), worked.block.begin() + 8),
              (Bytes{0x87, 0x82, 0xE0, 0xC6, 0x53, 0x7D, 0x1F, 0x39}));
    // An empty key is the built-in key: the same seed and data give the same block.
    const vectors::Vector empty = find("empty-key-is-built-in-key");
    const vectors::Vector builtIn = find("built-in-key-text");
    EXPECT_TRUE(empty.keyBytes.empty());
    EXPECT_EQ(builtIn.keyBytes, DefaultKeyText);
    EXPECT_EQ(empty.block, builtIn.block);
}

}  // namespace
}  // namespace kestrune
