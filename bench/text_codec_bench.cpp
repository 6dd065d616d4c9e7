// Speed of the text codec on 1 MiB of each kind of text, both directions: the window's boxes and
// the tool's key files go through it, so no kind of text may take much longer than Chinese.
// Run: build/bench/kestrune_bench --benchmark_filter=Text

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "text/text_codec.h"

namespace {

constexpr std::size_t kTextSize = std::size_t{1} << 20;

enum class Kind { Ascii, Chinese, Emoji, RareIdeographs, PlaneFifteen, Hangul, Invalid, Block };

// The repeated piece of each kind, as UTF-8 (the invalid kind: broken sequences only).
std::string_view pieceOf(Kind kind) {
    switch (kind) {
        case Kind::Ascii:
            return "The quick brown fox jumps over the lazy dog. 0123456789\r\n";
        case Kind::Chinese:
            return "动态加密解密文件内容钥匙中文";
        case Kind::Emoji:
            return "🔑😀🎉👍🚀";
        case Kind::RareIdeographs:  // CJK Extension B
            return "𠀀𠀁𠀂𡀀𢀀𣀀𤀀𥀀𦀀𧀀𨀀𩀀𪀀";
        case Kind::PlaneFifteen:  // U+F0000, private use, beyond the basic plane
            return "\U000F0000";
        case Kind::Hangul:  // in the basic plane, but not in code page 936
            return "한국어키파일";
        case Kind::Invalid:
            return "\xF3\xA0\x80\xE4\xB8\xFF\x80\xC0\xED\xA0\x80";
        case Kind::Block:  // decoded only
            return "";
    }
    return "";
}

std::string textOf(Kind kind) {
    const std::string_view piece = pieceOf(kind);
    std::string text;
    text.reserve(kTextSize);
    while (text.size() + piece.size() <= kTextSize) {
        text += piece;
    }
    return text;
}

void setThroughput(benchmark::State& state, std::size_t size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size));
}

void BM_TextToBytes(benchmark::State& state, Kind kind) {
    const std::string text = textOf(kind);
    for (auto _ : state) {
        auto bytes = kestrune::TextToBytes(text);
        benchmark::DoNotOptimize(bytes.data());
    }
    setThroughput(state, text.size());
}

// The same in a new thread each time: the first text a process encodes, before the codec has
// learnt which characters code page 936 lacks.
void BM_TextToBytesFirstText(benchmark::State& state, Kind kind) {
    const std::string text = textOf(kind);
    for (auto _ : state) {
        std::thread([&] {
            auto bytes = kestrune::TextToBytes(text);
            benchmark::DoNotOptimize(bytes.data());
        }).join();
    }
    setThroughput(state, text.size());
}

// Decoding: the bytes the kind's text encodes to, and for the invalid kind 1 MiB of bytes that
// make no character (bytes no character starts with, lead bytes before ASCII, cut four-byte
// forms); for the block kind, bytes as a block holds them (random, as cipher output looks, and
// without a zero byte, which would end the text), which is what 加密后内容 shows.
void BM_BytesToText(benchmark::State& state, Kind kind) {
    std::vector<std::uint8_t> bytes;
    if (kind == Kind::Block) {
        std::mt19937 random(936);
        while (bytes.size() < kTextSize) {
            if (const auto byte = static_cast<std::uint8_t>(random()); byte != 0) {
                bytes.push_back(byte);
            }
        }
    } else if (kind == Kind::Invalid) {
        const std::string_view piece = "\xFF\x81\x0A\xFE\x7F\x81\x30\x81";
        while (bytes.size() + piece.size() <= kTextSize) {
            bytes.insert(bytes.end(), piece.begin(), piece.end());
        }
    } else {
        bytes = kestrune::TextToBytes(textOf(kind));
    }
    for (auto _ : state) {
        auto text = kestrune::BytesToText(bytes);
        benchmark::DoNotOptimize(text.data());
    }
    setThroughput(state, bytes.size());
}

}  // namespace

BENCHMARK_CAPTURE(BM_TextToBytes, ascii, Kind::Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextToBytes, chinese, Kind::Chinese)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextToBytes, emoji, Kind::Emoji)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextToBytes, rare_ideographs, Kind::RareIdeographs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextToBytes, plane_15, Kind::PlaneFifteen)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextToBytes, hangul, Kind::Hangul)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextToBytes, invalid, Kind::Invalid)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextToBytesFirstText, hangul, Kind::Hangul)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_BytesToText, ascii, Kind::Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BytesToText, chinese, Kind::Chinese)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BytesToText, emoji, Kind::Emoji)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BytesToText, rare_ideographs, Kind::RareIdeographs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BytesToText, plane_15, Kind::PlaneFifteen)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BytesToText, hangul, Kind::Hangul)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BytesToText, invalid, Kind::Invalid)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BytesToText, block, Kind::Block)->Unit(benchmark::kMillisecond);
