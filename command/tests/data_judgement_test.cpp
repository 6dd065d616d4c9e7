// The wrong-key judgement: text and common file types decrypted with their right key never draw
// it, the same data decrypted with a wrong key always does.

#include "command/data_judgement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cipher/dynamic_cipher.h"
#include "testdata/data_kind_samples.h"

namespace kestrune {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The wrong keys include the empty key, the right key less its last character, a longer key and
// digits.
constexpr const char* kRightKey = "会议室的钥匙";
constexpr const char* kWrongKeys[] = {"", "wrong", "会议室的钥", "a much longer key text than that",
                                      "12345678"};

Bytes bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// For every sample and seed, the right key's output must pass both whole and cut to its first 40
// bytes, and every wrong key's output must be judged wrong.
TEST(LooksLikeWrongKey, RightKeyNeverWrongKeyAlways) {
    // One uptime sits just below the 32-bit limit.
    const BlockSeed seeds[] = {{0x01020304, 77}, {0xFFFFFFF0, 1}, {123456789, 200}};
    for (const char* name : testing::kDataKindSamples) {
        const Bytes data = testing::readDataKindSample(name);
        // Samples must be at least 64 bytes, longer than the 40-byte start judged below.
        ASSERT_GE(data.size(), 64u) << name;
        for (const BlockSeed& seed : seeds) {
            const Bytes block = DynamicEncrypt(data, kRightKey, [&] { return seed; });
            const Bytes right = DynamicDecrypt(block, kRightKey);
            ASSERT_EQ(right, data);
            EXPECT_FALSE(LooksLikeWrongKey(right, true)) << name;
            // Judged from a start cut anywhere, as a file job sees it.
            EXPECT_FALSE(LooksLikeWrongKey(std::span(right).first(40), false)) << name;
            for (const char* wrongKey : kWrongKeys) {
                const Bytes wrong = DynamicDecrypt(block, wrongKey);
                EXPECT_TRUE(LooksLikeWrongKey(wrong, true)) << name << " with '" << wrongKey << "'";
            }
        }
    }
}

TEST(LooksLikeWrongKey, OtherCases) {
    std::mt19937 random(7);
    Bytes noise(4096);
    // The generator has a fixed seed, so the noise and every case built from it are the same on
    // each run.
    for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());
    // Little-endian UTF-16 after its byte-order mark: each code unit is pushed low byte first.
    Bytes utf16 = {0xFF, 0xFE};
    for (const char16_t unit : std::u16string(u"会议记录：下周二上午十点 in room 3.\r\n")) {
        utf16.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        utf16.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    Bytes utf16WithLoneSurrogate = utf16;
    // Adds the unit 0xDC00, a low surrogate with no high one before it, followed by 'A'.
    utf16WithLoneSurrogate.insert(utf16WithLoneSurrogate.end(), {0x00, 0xDC, 0x41, 0x00});
    // The explicit length of 12 keeps the leading zero bytes, which would otherwise end the string
    // at once.
    Bytes mp4 =
        bytesOf(std::string("\0\0\0\x20"
                            "ftypisom",
                            12));
    mp4.insert(mp4.end(), noise.begin(), noise.begin() + 200);
    Bytes elf = bytesOf(
        "\x7F"
        "ELF");
    elf.insert(elf.end(), noise.begin(), noise.begin() + 200);
    // File headers followed by noise, UTF-16 and a 7-byte scrap must not be judged wrong. Plain
    // noise, a lone surrogate and text followed by zero bytes must be.
    const struct {
        const char* name;
        Bytes data;
        bool wrong;
    } cases[] = {
        {"noise", noise, true},
        {"a few bytes of noise: too short to tell", Bytes(noise.begin(), noise.begin() + 7), false},
        {"UTF-16 with its byte-order mark", utf16, false},
        {"UTF-16 with a lone surrogate", utf16WithLoneSurrogate, true},
        {"an MP4 file", mp4, false},
        {"an ELF program", elf, false},
        {"English text with a tab and CR LF", bytesOf("Name:\tKestrune\r\nVersion:\t1.0\r\n"),
         false},
        {"text, then zero bytes", bytesOf(std::string("Report\n") + std::string(200, '\0')), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LooksLikeWrongKey(c.data, true), c.wrong) << c.name;
    }
}

}  // namespace
}  // namespace kestrune
