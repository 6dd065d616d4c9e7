/*
 * Checks the block cipher against fixed header bytes, a byte-by-byte reference implementation and
 * round trips, and checks the mask generator's draw sequence, range and process-wide state. Each
 * encryption takes its uptime and mask from a SeedSource. fixedSeed makes that seed constant so
 * blocks can be compared exactly, while the process-wide tests draw the mask from
 * MaskGenerator::processWide(). Tests that move the shared generator reset it at their end, so the
 * tests after them start from a fresh generator's state.
 */
#include "cipher/dynamic_cipher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cipher/tests/reference_cipher.h"

namespace kestrune {
namespace {

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Captures both values by copy, so the returned source can outlive its arguments and gives the
// same seed on every call.
SeedSource fixedSeed(std::uint32_t uptime, std::uint8_t mask) {
    return [=] { return BlockSeed{uptime, mask}; };
}

// Reads four bytes as a little-endian word: bytes 87 82 E0 C6 give 0xC6E08287. The caller must
// keep offset + 3 inside the block.
std::uint32_t wordAt(const Bytes& block, std::size_t offset) {
    return static_cast<std::uint32_t>(block[offset]) |
           static_cast<std::uint32_t>(block[offset + 1]) << 8 |
           static_cast<std::uint32_t>(block[offset + 2]) << 16 |
           static_cast<std::uint32_t>(block[offset + 3]) << 24;
}

// Draws from the caller's generator, so a fixed generator seed gives the same data on every run.
// It draws ints and narrows them because uniform_int_distribution is not defined for byte types.
Bytes randomBytes(std::mt19937& rng, std::size_t size) {
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes out(size);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(byte(rng));
    }
    return out;
}

TEST(DynamicCipher, DefaultKeyTextIsTheFiftyOneCharacterKey) {
    EXPECT_EQ(DefaultKeyText, "pkvwmzqhrtldnxjbsgyfceouai8361950274%=~(^;!-:)+$?&,");
    EXPECT_EQ(DefaultKeyText.size(), 51u);
}

TEST(DynamicCipher, HeaderOfTheWorkedExample) {
    // uptime 0x12345678, mask 43: time bytes 78 56 34 12, stamp 53 7D 1F 39, lock 0xC6E08287.
    const Bytes expectedHeader{0x87, 0x82, 0xE0, 0xC6, 0x53, 0x7D, 0x1F, 0x39};
    // The header must not depend on the key or the data, so every key and size gives the same
    // first eight bytes.
    for (const std::string_view key : {"", "k", "a longer key text", "\xD6\xD0\xCE\xC4"}) {
        for (const std::size_t size : {1u, 2u, 100u}) {
            const Bytes block = DynamicEncrypt(Bytes(size, 0x5A), key, fixedSeed(0x12345678, 43));
            ASSERT_EQ(block.size(), size + kHeaderSize);
            EXPECT_EQ(Bytes(block.begin(), block.begin() + 8), expectedHeader)
                << key << " " << size;
        }
    }
}

TEST(DynamicCipher, BodyByteZeroMeetsTheTimeByteAfterTheKey) {
    // With a key of zero bytes the stamped key folds to S0^S1^S2^S3 = 0x08 (4 bytes) or
    // 0x08^S0 = 0x5B (5 bytes); body byte 0 then meets T[n % 4]: T0 = 0x78, T1 = 0x56.
    const Bytes zero{0x00};
    const Bytes fourByteKey = DynamicEncrypt(zero, std::string(4, '\0'), fixedSeed(0x12345678, 43));
    const Bytes fiveByteKey = DynamicEncrypt(zero, std::string(5, '\0'), fixedSeed(0x12345678, 43));
    EXPECT_EQ(fourByteKey.at(8), 0x08 ^ 0x78);
    EXPECT_EQ(fiveByteKey.at(8), 0x5B ^ 0x56);
}

// The stamp word is uptime XOR mask * 0x01010101, so uptime 0 leaves the mask byte 200 in all four
// stamp bytes.
TEST(DynamicCipher, UptimeZeroGivesAStampOfMaskBytes) {
    const Bytes block = DynamicEncrypt(bytesOf("x"), "", fixedSeed(0, 200));
    EXPECT_EQ(Bytes(block.begin() + 4, block.begin() + 8), Bytes(4, 200));
    EXPECT_EQ(DynamicDecrypt(block, ""), bytesOf("x"));
}

TEST(MaskGenerator, FirstDrawsOfAFreshGenerator) {
    MaskGenerator generator;
    std::vector<int> draws;
    for (int i = 0; i < 6; ++i) {
        draws.push_back(generator.next());
    }
    // These six values pin down the generator's starting state and formula; a change to either
    // changes them.
    EXPECT_EQ(draws, (std::vector<int>{43, 181, 240, 86, 121, 232}));
}

TEST(MaskGenerator, StaysInRangeOverManyDraws) {
    MaskGenerator generator;
    std::array<int, 256> seen{};
    for (int i = 0; i < 200000; ++i) {
        ++seen[generator.next()];
    }
    // Masks 0 and 1 are never drawn, because a draw is 2 plus a remainder mod 254, which puts
    // every value in 2..255.
    EXPECT_EQ(seen[0] + seen[1], 0);
    for (int value = 2; value < 256; ++value) {
        EXPECT_GT(seen[static_cast<std::size_t>(value)], 0) << value;
    }
}

// Starting elsewhere changes where the sequence begins, not the formula: from the state a fresh
// generator has after k draws the process-wide one continues that sequence, and from any state
// it draws what the formula gives, in 2..255.
TEST(MaskGenerator, ProcessWideGeneratorStartsAtAGivenState) {
    for (const int draws : {0, 1, 5}) {
        MaskGenerator ahead;
        for (int i = 0; i < draws; ++i) {
            (void)ahead.next();
        }
        MaskGenerator::startProcessWideAt(ahead.state());
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(MaskGenerator::processWide().next(), ahead.next()) << draws << " " << i;
        }
    }
    for (const std::uint32_t state : {0u, 0x7FFFFFFFu, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        MaskGenerator::startProcessWideAt(state);
        // This is the generator's step with 32-bit wraparound. For state 0, following is 2531011 =
        // 0x00269EC3, bits 16..30 give 38, and the draw is 2 + 38 % 254 = 40.
        const std::uint32_t following = state * 214013u + 2531011u;
        const auto expected = static_cast<std::uint8_t>(2u + ((following >> 16) & 0x7FFFu) % 254u);
        EXPECT_EQ(MaskGenerator::processWide().next(), expected) << state;
        EXPECT_EQ(MaskGenerator::processWide().state(), following) << state;
    }
    // Puts the shared generator back, so tests that follow see kInitialState.
    MaskGenerator::resetProcessWideForTesting();
}

TEST(MaskGenerator, ProcessWideGeneratorIsDrawnOncePerNonEmptyEncryption) {
    MaskGenerator::resetProcessWideForTesting();
    int seedCalls = 0;
    const SeedSource processSeeds = [&] {
        ++seedCalls;
        return BlockSeed{0x01020304, MaskGenerator::processWide().next()};
    };

    // An empty input gives an empty block without asking for a seed, so the shared generator does
    // not move.
    EXPECT_TRUE(DynamicEncrypt({}, "", processSeeds).empty());
    EXPECT_EQ(seedCalls, 0);
    EXPECT_EQ(MaskGenerator::processWide().state(), MaskGenerator::kInitialState);

    const Bytes first = DynamicEncrypt(bytesOf("abc"), "", processSeeds);
    const Bytes second = DynamicEncrypt(bytesOf("abc"), "", processSeeds);
    EXPECT_EQ(seedCalls, 2);
    // Lock XOR stamp is the complement of the mask: 0xFFFFFFFF ^ 43 = 0xFFFFFFD4. The mask here is
    // a fresh generator's first draw, and the second block's mask is its second draw.
    EXPECT_EQ(wordAt(first, 0) ^ wordAt(first, 4), 0xFFFFFFD4u);  // NOT 43
    EXPECT_EQ(~(wordAt(second, 0) ^ wordAt(second, 4)), 181u);
    EXPECT_NE(first, second);
    EXPECT_EQ(DynamicDecrypt(first, ""), bytesOf("abc"));
    EXPECT_EQ(DynamicDecrypt(second, ""), bytesOf("abc"));
    MaskGenerator::resetProcessWideForTesting();
}

TEST(DynamicCipher, EmptyResults) {
    EXPECT_TRUE(DynamicEncrypt({}, "key", fixedSeed(1, 2)).empty());
    const Bytes block = DynamicEncrypt(bytesOf("0123456789"), "key", fixedSeed(1, 2));
    // Input shorter than kMinimumBlockSize decrypts to nothing rather than failing. Nine bytes,
    // the header plus one body byte, give the first data byte.
    for (std::size_t length = 0; length < kMinimumBlockSize; ++length) {
        EXPECT_TRUE(DynamicDecrypt(std::span(block).first(length), "key").empty()) << length;
    }
    EXPECT_EQ(DynamicDecrypt(std::span(block).first(9), "key"), bytesOf("0"));
}

struct RoundTripCase {
    const char* name;
    std::string key;
};

TEST(DynamicCipher, RoundTripsMatchTheReference) {
    const RoundTripCase keys[] = {
        {"one byte", "a"},
        {"two bytes", "ab"},
        {"three bytes", "abc"},
        {"four bytes", "abcd"},
        {"five bytes", "abcde"},
        {"default key", std::string(DefaultKeyText)},
        {"empty", ""},
        {"spaces", "   "},
        {"GBK Chinese", "\xD6\xD0\xCE\xC4"},  // 中文
        {"outside code page 936",
         "\x94\x39\xFC\x36"
         "abc"},  // U+1F600 in its GB18030 form
    };
    std::mt19937 rng(7);
    // The short lengths walk the body through several 4-byte pattern periods. The last length,
    // just over 1 MiB, is only round-tripped; the reference comparison below is limited to lengths
    // under 4096.
    std::vector<std::size_t> lengths{1, 2, 3, 4, 5, 6, 7, 8, 9, (1u << 20) + 3};
    for (const auto& [name, key] : keys) {
        for (const std::size_t length : lengths) {
            const Bytes data = randomBytes(rng, length);
            const Bytes block = DynamicEncrypt(data, key, fixedSeed(0xDEADBEEF, 99));
            ASSERT_EQ(block.size(), length + kHeaderSize) << name;
            if (length < 4096) {
                EXPECT_EQ(block, reference::encrypt(data, key, 0xDEADBEEF, 99)) << name << length;
            }
            EXPECT_EQ(DynamicDecrypt(block, key), data) << name << " " << length;
        }
    }
}

TEST(DynamicCipher, FastPathEqualsTheReferenceOnRandomInput) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<std::size_t> keyLength(0, 70);
    std::uniform_int_distribution<std::size_t> dataLength(0, 300);
    std::uniform_int_distribution<std::uint32_t> anyWord;
    // Masks run 2..255, the values the encryptor draws, and both key and data lengths can be zero.
    std::uniform_int_distribution<int> mask(2, 255);
    for (int round = 0; round < 2000; ++round) {
        const Bytes keyBytes = randomBytes(rng, keyLength(rng));
        const std::string key(keyBytes.begin(), keyBytes.end());
        const Bytes data = randomBytes(rng, dataLength(rng));
        const std::uint32_t uptime = anyWord(rng);
        const auto c = static_cast<std::uint8_t>(mask(rng));

        EXPECT_EQ(DynamicEncrypt(data, key, fixedSeed(uptime, c)),
                  reference::encrypt(data, key, uptime, c));
        // Arbitrary bytes, headers the encryptor never writes included, decrypt alike.
        EXPECT_EQ(DynamicDecrypt(data, key), reference::decrypt(data, key));
    }
}

TEST(DynamicCipher, EmptyKeyAndDefaultKeyAreInterchangeable) {
    const Bytes data = bytesOf("interchangeable");
    // An empty key encrypts exactly as DefaultKeyText does, so the two blocks match and either key
    // opens either block.
    const Bytes withEmpty = DynamicEncrypt(data, "", fixedSeed(5, 6));
    const Bytes withDefault = DynamicEncrypt(data, DefaultKeyText, fixedSeed(5, 6));
    EXPECT_EQ(withEmpty, withDefault);
    EXPECT_EQ(DynamicDecrypt(withEmpty, DefaultKeyText), data);
    EXPECT_EQ(DynamicDecrypt(withDefault, ""), data);
}

TEST(DynamicCipher, WrongKeyYieldsWrongBytesOfTheSameLength) {
    const Bytes data = bytesOf("attack at dawn");
    const Bytes block = DynamicEncrypt(data, "right", fixedSeed(77, 88));
    for (const std::string_view wrong : {"wrong", "x", "a much longer wrong key", ""}) {
        // Decryption does not check the key. Any key returns one byte per body byte, and with a
        // wrong key those bytes differ from the data.
        const Bytes result = DynamicDecrypt(block, wrong);
        EXPECT_EQ(result.size(), block.size() - kHeaderSize);
        EXPECT_NE(result, data) << wrong;
    }
}

}  // namespace
}  // namespace kestrune
