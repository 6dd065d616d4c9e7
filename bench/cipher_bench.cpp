// Throughput of the cipher against memory copies, and against the byte-by-byte transcription of
// the algorithm that the tests hold as the reference. Run: build/bench/kestrune_bench

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "cipher/dynamic_cipher.h"
#include "cipher/stream_cipher.h"
#include "reference_cipher.h"

namespace {

constexpr std::size_t kLarge = 64u << 20;
// The reference does m x n byte operations; a smaller input keeps a run short.
constexpr std::size_t kReferenceSize = 4u << 20;
constexpr kestrune::BlockSeed kSeed{0x12345678, 43};

const std::vector<std::uint8_t>& input() {
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> bytes(kLarge + kestrune::kHeaderSize);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
        }
        return bytes;
    }();
    return data;
}

std::span<const std::uint8_t> firstBytes(std::size_t size) {
    return std::span(input()).first(size);
}

void setThroughput(benchmark::State& state, std::size_t size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size));
}

// Copy into a buffer that already exists: the fastest any byte transform can hope to be.
void BM_Memcpy(benchmark::State& state) {
    const auto source = firstBytes(kLarge);
    std::vector<std::uint8_t> target(kLarge);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    setThroughput(state, kLarge);
}

// Copy into a new byte sequence: what any function that returns fresh bytes pays.
void BM_CopyToNewVector(benchmark::State& state) {
    const auto source = firstBytes(kLarge);
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(source.begin(), source.end());
        benchmark::DoNotOptimize(copy.data());
    }
    setThroughput(state, kLarge);
}

void BM_DynamicEncrypt(benchmark::State& state) {
    const auto data = firstBytes(kLarge);
    for (auto _ : state) {
        auto block = kestrune::DynamicEncrypt(data, "", [] { return kSeed; });
        benchmark::DoNotOptimize(block.data());
    }
    setThroughput(state, kLarge);
}

void BM_DynamicDecrypt(benchmark::State& state) {
    const auto block = firstBytes(kLarge + kestrune::kHeaderSize);
    for (auto _ : state) {
        auto data = kestrune::DynamicDecrypt(block, "");
        benchmark::DoNotOptimize(data.data());
    }
    setThroughput(state, kLarge);
}

// The streaming path the tool and the file commands use: chunks encrypted into a buffer that
// already exists.
void BM_StreamEncryptInto(benchmark::State& state) {
    const auto data = firstBytes(kLarge);
    std::vector<std::uint8_t> target(kLarge);
    for (auto _ : state) {
        kestrune::StreamEncryptor encryptor("", kSeed);
        encryptor.transform(data, target);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    setThroughput(state, kLarge);
}

void BM_ReferenceEncrypt(benchmark::State& state) {
    const auto data = firstBytes(kReferenceSize);
    for (auto _ : state) {
        auto block = kestrune::reference::encrypt(data, "", kSeed.uptime, kSeed.mask);
        benchmark::DoNotOptimize(block.data());
    }
    setThroughput(state, kReferenceSize);
}

void BM_ReferenceDecrypt(benchmark::State& state) {
    const auto block = firstBytes(kReferenceSize + kestrune::kHeaderSize);
    for (auto _ : state) {
        auto data = kestrune::reference::decrypt(block, "");
        benchmark::DoNotOptimize(data.data());
    }
    setThroughput(state, kReferenceSize);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyToNewVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamicEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamicDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamEncryptInto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceDecrypt)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
