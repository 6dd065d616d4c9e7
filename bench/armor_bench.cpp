// Reading and writing the armored text form against the stream cipher over the same block, in
// the tool's 256 KiB pieces: armor must not be what makes decrypting a mailed block slow.
// Run: build/bench/kestrune_bench --benchmark_filter=Armor

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "cipher/armor.h"
#include "cipher/crc32.h"
#include "cipher/stream_cipher.h"

namespace {

// Times armor decoding and encoding, the stream cipher and the CRC over one 32 MiB block. The
// block is built once and fed in 256 KiB pieces, the way the tool reads a file. Each benchmark
// reports the raw block size per iteration as its throughput, even when it reads the longer
// armored text, so the rates compare directly. 32 MiB is 33,554,432 bytes, which makes 128 pieces.
constexpr std::size_t kBlockSize = 32u << 20;
constexpr std::size_t kPiece = 256u << 10;

// The block is built on first use and shared by every benchmark.
const std::vector<std::uint8_t>& block() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(kBlockSize);
        // The byte is truncated to its low 8 bits. For example, i = 1 gives 167 + 3 = 170.
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 167 + 3);
        return b;
    }();
    return bytes;
}

const std::string& armored() {
    static const std::string text = kestrune::ArmorBlock(block());
    return text;
}

// The raw block size is counted here rather than the armored text length, so that decoding and
// plain decrypting report comparable rates.
void setThroughput(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kBlockSize));
}

// The decoder alone, piece by piece as the tool reads a file; bytes are those of the block.
void BM_ArmorDecode(benchmark::State& state) {
    const std::string_view text = armored();
    std::vector<std::uint8_t> out;
    out.reserve(kPiece);
    for (auto _ : state) {
        kestrune::ArmorDecoder decoder;
        // substr clamps at the end of the text, so the last piece may be shorter than kPiece.
        for (std::size_t at = 0; at < text.size(); at += kPiece) {
            out.clear();
            if (decoder.add(text.substr(at, kPiece), out) != kestrune::ArmorError::None) {
                state.SkipWithError("armor not read");
            }
            benchmark::DoNotOptimize(out.data());
        }
        // A decode counts as successful only when finish succeeds and the decoder also reports
        // checked().
        if (decoder.finish(out) != kestrune::ArmorError::None || !decoder.checked()) {
            state.SkipWithError("armor not read whole");
        }
    }
    setThroughput(state);
}

// Decoding and then decrypting each piece, against decrypting the raw block the same way.
void BM_ArmorDecodeAndDecrypt(benchmark::State& state) {
    const std::string_view text = armored();
    std::vector<std::uint8_t> decoded;
    std::vector<std::uint8_t> plain(kPiece);
    for (auto _ : state) {
        kestrune::ArmorDecoder decoder;
        // The bytes were never encrypted with this key; only the work done per byte is measured.
        kestrune::StreamDecryptor decryptor("key");
        for (std::size_t at = 0; at < text.size(); at += kPiece) {
            decoded.clear();
            (void)decoder.add(text.substr(at, kPiece), decoded);
            // plain is resized to each decoded piece's length, which depends on where the armored
            // pieces were cut.
            plain.resize(decoded.size());
            benchmark::DoNotOptimize(decryptor.transform(decoded, plain).data());
        }
        (void)decoder.finish(decoded);
    }
    setThroughput(state);
}

void BM_RawDecrypt(benchmark::State& state) {
    const std::vector<std::uint8_t>& raw = block();
    std::vector<std::uint8_t> plain(kPiece);
    for (auto _ : state) {
        kestrune::StreamDecryptor decryptor("key");
        for (std::size_t at = 0; at < raw.size(); at += kPiece) {
            // 32 MiB divides evenly into 256 KiB pieces, so every piece is full here; the min only
            // guards other sizes.
            const auto piece = std::span(raw).subspan(at, std::min(kPiece, raw.size() - at));
            benchmark::DoNotOptimize(decryptor.transform(piece, plain).data());
        }
    }
    setThroughput(state);
}

void BM_ArmorEncode(benchmark::State& state) {
    const std::vector<std::uint8_t>& raw = block();
    std::string text;
    for (auto _ : state) {
        kestrune::ArmorEncoder encoder;
        for (std::size_t at = 0; at < raw.size(); at += kPiece) {
            text.clear();
            encoder.add(std::span(raw).subspan(at, std::min(kPiece, raw.size() - at)), text);
            benchmark::DoNotOptimize(text.data());
        }
        encoder.finish(text);
    }
    setThroughput(state);
}

void BM_Crc32(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(kestrune::Crc32Of(block()));
    }
    setThroughput(state);
}

}  // namespace

BENCHMARK(BM_ArmorDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArmorDecodeAndDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArmorEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);
