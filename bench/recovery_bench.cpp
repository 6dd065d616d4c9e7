// Time to answer of key recovery on a 1 GiB block, against reading the block's first 64 KiB:
// recovery reads only the first few KiB, so its time is its own work, whatever the block's size.
// Run: build/bench/kestrune_bench --benchmark_filter=Recover

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/file_input.h"
#include "recovery/block_recovery.h"

namespace {

using kestrune::Bytes;

constexpr std::uint64_t kBlockSize = std::uint64_t{1} << 30;
constexpr std::size_t kReadBytes = std::size_t{64} << 10;

enum class Content { Text, Random };

// A 1 GiB block file: a real block's first MiB, then a hole up to 1 GiB (nothing past the start
// is ever read, and a hole keeps the benchmark from writing a gigabyte each run).
class HugeBlock {
public:
    explicit HugeBlock(Content content)
        : m_path(std::filesystem::temp_directory_path() /
                 ("kestrune-recovery-bench-" + std::to_string(::getpid()) +
                  (content == Content::Text ? "-text" : "-random"))) {
        Bytes data;
        const std::string line =
            "The meeting moves to Thursday at ten; please bring the budget figures.\n";
        std::mt19937 generator(5);
        while (data.size() < (std::size_t{1} << 20)) {
            if (content == Content::Text) {
                data.insert(data.end(), line.begin(), line.end());
            } else {
                data.push_back(static_cast<std::uint8_t>(generator()));
            }
        }
        const Bytes block = kestrune::DynamicEncrypt(data, "a long forgotten key", [] {
            return kestrune::BlockSeed{0x12345678, 43};
        });
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(block.data()),
                   static_cast<std::streamsize>(block.size()));
        std::filesystem::resize_file(m_path, kBlockSize);
    }
    ~HugeBlock() { std::filesystem::remove(m_path); }
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

void BM_RecoverKeyOf1GiBBlock(benchmark::State& state) {
    const HugeBlock block(static_cast<Content>(state.range(0)));
    kestrune::DataRecognizer recognizer;
    for (auto _ : state) {
        kestrune::FileInput input = kestrune::FileInput::open(block.path());
        const kestrune::BlockStart start = kestrune::ReadBlockStart(input);
        const kestrune::Recovery recovery = kestrune::RecoverKey(start, recognizer);
        benchmark::DoNotOptimize(recovery.candidates.data());
    }
    state.SetLabel(state.range(0) == 0 ? "text" : "random data");
}
BENCHMARK(BM_RecoverKeyOf1GiBBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RecoverStartingLibmagic(benchmark::State& state) {
    for (auto _ : state) {
        kestrune::DataRecognizer recognizer;
        benchmark::DoNotOptimize(&recognizer);
    }
}
BENCHMARK(BM_RecoverStartingLibmagic)->Unit(benchmark::kMillisecond);

void BM_RecoverBaselineRead64KiBOf1GiBBlock(benchmark::State& state) {
    const HugeBlock block(Content::Text);
    for (auto _ : state) {
        kestrune::FileInput input = kestrune::FileInput::open(block.path());
        const std::span<const std::uint8_t> head = input.head(kReadBytes);
        std::uint8_t sum = 0;
        for (const std::uint8_t byte : head) {
            sum = static_cast<std::uint8_t>(sum + byte);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_RecoverBaselineRead64KiBOf1GiBBlock)->Unit(benchmark::kMillisecond);

}  // namespace
