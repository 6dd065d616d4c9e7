/*
 * Checks that the streaming encryptor and decryptor give the same bytes as whole-buffer
 * DynamicEncrypt and DynamicDecrypt, and that those match the reference model, however the input
 * is cut into pieces. encryptInPieces and decryptInPieces feed consecutive slices, where cuts
 * holds ascending end offsets and the last one is the full size. A repeated cut gives an empty
 * piece. The fixed kSeed makes every encryption reproducible.
 */
#include "cipher/stream_cipher.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "cipher/dynamic_cipher.h"
#include "cipher/tests/reference_cipher.h"

namespace kestrune {
namespace {

// A fixed uptime and mask, so every encryption in these tests is deterministic and can be compared
// byte for byte.
constexpr BlockSeed kSeed{0xA1B2C3D4, 131};

Bytes sampleData(std::size_t size) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Gives varied byte values that wrap modulo 256; index 7 gives 270, which is stored as 14.
        data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    return data;
}

Bytes encryptInPieces(const Bytes& data, std::string_view key,
                      const std::vector<std::size_t>& cuts) {
    StreamEncryptor encryptor(key, kSeed);
    // The header is emitted before any data, so each piece only appends body bytes after it.
    Bytes out(encryptor.header().begin(), encryptor.header().end());
    std::size_t begin = 0;
    for (std::size_t end : cuts) {
        Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(begin),
                    data.begin() + static_cast<std::ptrdiff_t>(end));
        encryptor.transform(piece);
        out.insert(out.end(), piece.begin(), piece.end());
        begin = end;
    }
    return out;
}

// inPlace: through transform(chunk); otherwise through transform(in, out) into a separate
// buffer, as the file pipeline reads from a mapping it may not write.
Bytes decryptInPieces(const Bytes& block, std::string_view key,
                      const std::vector<std::size_t>& cuts, bool* hadBody = nullptr,
                      bool inPlace = true) {
    StreamDecryptor decryptor(key);
    Bytes out;
    std::size_t begin = 0;
    for (std::size_t end : cuts) {
        Bytes piece(block.begin() + static_cast<std::ptrdiff_t>(begin),
                    block.begin() + static_cast<std::ptrdiff_t>(end));
        Bytes separate(piece.size(), 0xEE);
        // Cuts may fall inside the header, so a piece that gives the decryptor only header bytes
        // can yield an empty span.
        const auto plain =
            inPlace ? decryptor.transform(piece) : decryptor.transform(piece, separate);
        // When decrypting out of place, the returned span must lie in separate, the caller's
        // buffer, and not in the input piece.
        if (!inPlace && !plain.empty()) {
            EXPECT_EQ(plain.data(), separate.data());
        }
        out.insert(out.end(), plain.begin(), plain.end());
        begin = end;
    }
    // hasBody is read after the last piece, so it reports on everything that was fed in.
    if (hadBody) {
        *hadBody = decryptor.hasBody();
    }
    return out;
}

TEST(StreamCipher, EveryTwoAndThreeWaySplitMatchesTheWholeBuffer) {
    // The empty key exercises the default key; the 3- and 4-byte keys start the body phase at
    // different positions, and the last key holds non-ASCII bytes.
    for (const std::string_view key : {"", "abc", "abcd", "\xD6\xD0\xCE\xC4!"}) {
        const Bytes data = sampleData(23);
        const Bytes block = DynamicEncrypt(data, key, [] { return kSeed; });
        const std::size_t m = data.size();
        const std::size_t L = block.size();
        // Covers every pair with a <= b, including an empty first piece when a is 0 and an empty
        // middle piece when a equals b.
        for (std::size_t a = 0; a <= m; ++a) {
            for (std::size_t b = a; b <= m; ++b) {
                EXPECT_EQ(encryptInPieces(data, key, {a, b, m}), block) << a << "," << b;
            }
        }
        // Decryption cuts fall inside the header too.
        for (std::size_t a = 0; a <= L; ++a) {
            for (std::size_t b = a; b <= L; ++b) {
                EXPECT_EQ(decryptInPieces(block, key, {a, b, L}), data) << a << "," << b;
                EXPECT_EQ(decryptInPieces(block, key, {a, b, L}, nullptr, false), data)
                    << "out of place " << a << "," << b;
            }
        }
    }
}

TEST(StreamCipher, RandomSplitsOfALargeBufferMatchTheWholeBuffer) {
    std::mt19937 rng(11);
    const Bytes data = sampleData(200000);
    const Bytes block = DynamicEncrypt(data, "key", [] { return kSeed; });
    for (int round = 0; round < 20; ++round) {
        std::vector<std::size_t> cuts;
        std::uniform_int_distribution<std::size_t> step(0, 20000);
        // A step of 0 repeats a cut and makes an empty piece; seeding mt19937 with 11 makes the
        // cuts the same on every run.
        for (std::size_t at = step(rng); at < block.size(); at += step(rng)) {
            cuts.push_back(at);
        }
        cuts.push_back(block.size());
        EXPECT_EQ(decryptInPieces(block, "key", cuts), data);
        // Reuses the block cuts as data offsets: any cut past the data is dropped, and the data
        // size closes the list, possibly twice.
        cuts.back() = data.size();
        std::erase_if(cuts, [&](std::size_t cut) { return cut > data.size(); });
        cuts.push_back(data.size());
        EXPECT_EQ(encryptInPieces(data, "key", cuts), block);
    }
}

TEST(StreamCipher, LargePiecesAtAnyAlignmentMatchTheReference) {
    // Pieces of several MiB take the cache-bypassing path; odd cuts leave its target misaligned
    // and its pattern out of phase.
    const Bytes data = sampleData((std::size_t{5} << 20) + 13);
    // The reference runs its m x n body loop over 5 MiB with a 3-byte key, which gives the fast
    // paths an independent expected result.
    const Bytes expected = reference::encrypt(data, "abc", kSeed.uptime, kSeed.mask);
    EXPECT_EQ(DynamicEncrypt(data, "abc", [] { return kSeed; }), expected);
    EXPECT_EQ(DynamicDecrypt(expected, "abc"), data);
    // A first piece of 1, 3 or 6 bytes moves the start of the large second piece off word
    // alignment and into a different pattern phase.
    for (const std::size_t first : {std::size_t{1}, std::size_t{3}, std::size_t{6}}) {
        const std::vector<std::size_t> cuts{first, first + (std::size_t{4} << 20) + 5, data.size()};
        EXPECT_EQ(encryptInPieces(data, "abc", cuts), expected) << first;
        const std::vector<std::size_t> blockCuts{first, first + (std::size_t{4} << 20) + 9,
                                                 expected.size()};
        EXPECT_EQ(decryptInPieces(expected, "abc", blockCuts), data) << first;
    }
}

TEST(StreamCipher, HasBodyOnlyFromTheNinthByte) {
    // 4 data bytes give a 12-byte block; every prefix of it, from empty to whole, is decrypted as
    // a single piece.
    const Bytes block = DynamicEncrypt(sampleData(4), "", [] { return kSeed; });
    for (std::size_t length = 0; length <= block.size(); ++length) {
        bool hadBody = false;
        const Bytes prefix(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(length));
        const Bytes plain = decryptInPieces(prefix, "", {length}, &hadBody);
        EXPECT_EQ(hadBody, length >= kMinimumBlockSize) << length;
        // Each prefix must also decrypt just as the whole-buffer call does, so a short input gives
        // the same result by both routes.
        EXPECT_EQ(plain, DynamicDecrypt(prefix, "")) << length;
    }
}

}  // namespace
}  // namespace kestrune
