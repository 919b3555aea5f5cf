// Benchmarks of the writer: building one rectangle, and the whole generation of a file
// (which includes saving the pictures through SOIL).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/quiet_main.h"
#include "codec/writer/generation.h"
#include "codec/writer/image_builder.h"

namespace {

// The codec's lines are not what is measured.
kt::LineSink& quiet_lines() {
    static kt::DroppedLines report;
    return report;
}

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed = 1) {
    std::vector<std::uint8_t> b(n);
    std::mt19937 rng(seed);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng() | 1);  // no zero bytes: no cuts, no trimming
    return b;
}

void BM_BuildImage(benchmark::State& state) {
    const auto data = random_bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto record = kt::build_image("bench", data.data(), static_cast<std::uint32_t>(data.size()), 4096, 4096, 0,
                                      quiet_lines());
        benchmark::DoNotOptimize(record);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BuildImage)->Arg(1 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// Whole files into pictures in a scratch directory; the data has no zero runs, or one run of
// 3000 zero bytes every 64 KiB (a cut each time).
void BM_GenerateImages(benchmark::State& state) {
    auto data = random_bytes(static_cast<std::size_t>(state.range(0)));
    if (state.range(1) != 0) {
        for (std::size_t at = 60000; at + 3000 < data.size(); at += 65536) std::fill_n(data.begin() + at, 3000, 0);
    }
    char pattern[] = "/tmp/ktpic-bench-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    for (auto _ : state) {
        kt::OutputFolder folder;
        kt::OutputFolder::open("", folder);
        kt::GenerationSettings settings;
        settings.folder = &folder;
        const int written =
            kt::generate_images("bench.bin", data.data(), static_cast<std::uint32_t>(data.size()), settings);
        if (written <= 0) state.SkipWithError("no picture written");
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_GenerateImages)
    ->Args({1 << 20, 0})
    ->Args({16 << 20, 0})
    ->Args({4 << 20, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_benchmarks_quietly(argc, argv); }
