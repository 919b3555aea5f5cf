// Benchmarks of the reader: the whole extraction of a 4096 x 4096 picture holding one large
// file, and the scan of a picture holding 255 small rectangles against the same picture
// holding one (the scan must not grow with the number of rectangles it finds).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/quiet_main.h"
#include "codec/reader/extraction.h"
#include "codec/reader/scanner.h"
#include "codec/writer/image_builder.h"

namespace {

// The codec's lines are not what is measured.
kt::LineSink& quiet_lines() {
    static kt::DroppedLines report;
    return report;
}

constexpr std::uint32_t SIDE = 4096;

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed = 1) {
    std::vector<std::uint8_t> b(n);
    std::mt19937 rng(seed);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng() | 1);  // no zero bytes: nothing trimmed
    return b;
}

// A white picture `side` pixels square.
std::vector<std::uint8_t> white_picture(std::uint32_t side) {
    return std::vector<std::uint8_t>(3ull * side * side, 0xFF);
}

// Copies the record's rectangle into the picture with its top left pixel at (x, y).
void place(std::vector<std::uint8_t>& picture, std::uint32_t side, const kt::RectangleRecord& r, std::uint32_t x,
           std::uint32_t y) {
    const std::size_t rect_row = 3ull * r.header.width;
    for (std::uint32_t row = 0; row < r.header.height; ++row) {
        std::memcpy(picture.data() + (std::size_t{y} + row) * 3 * side + 3ull * x, r.data.data() + row * rect_row,
                    rect_row);
    }
}

// The current directory is a fresh temporary one while this lives.
class Scratch {
  public:
    Scratch() {
        char pattern[] = "/tmp/ktpic-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        dir_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    ~Scratch() {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

  private:
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

// One file filling a 4096 x 4096 rectangle, written back into a scratch directory each time:
// scan, report, restore (48 MiB written).
void BM_ExtractFiles(benchmark::State& state) {
    const auto data = random_bytes(3ull * SIDE * SIDE - 80);
    const auto record = kt::build_image("large.bin", data.data(), static_cast<std::uint32_t>(data.size()), SIDE, SIDE,
                                        0, quiet_lines());
    if (!record) {
        state.SkipWithError("build_image refused the file");
        return;
    }
    auto picture = white_picture(SIDE);
    place(picture, SIDE, *record, 0, 0);
    Scratch scratch;
    // The one picture as a list of one, handed out without a copy.
    struct Held : kt::PictureSource {
        kt::Picture picture;
        std::size_t count() const override { return 1; }
        int load(std::size_t, kt::Picture& out, std::string&) override {
            out = std::move(picture);
            return kt::RESULT_OK;
        }
    };
    for (auto _ : state) {
        state.PauseTiming();
        Held one;
        one.picture = kt::Picture{SIDE, SIDE, picture};
        kt::OutputFolder folder;
        kt::OutputFolder::open("", folder);
        const kt::RestoreOptions options{&folder, kt::Existing::REPLACE};
        state.ResumeTiming();
        if (kt::extract_pictures(one, nullptr, options).extracted != 1) state.SkipWithError("nothing extracted");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(picture.size()));
}
BENCHMARK(BM_ExtractFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// A picture `side` pixels square holding `count` copies of one small rectangle (a 4000-byte
// file, 51 x 27 pixels) on a 16 x 16 grid.
void BM_ScanRectangles(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const auto count = static_cast<std::uint32_t>(state.range(1));
    const auto data = random_bytes(4000, 2);
    const auto record =
        kt::build_image("small.bin", data.data(), static_cast<std::uint32_t>(data.size()), 64, 64, 0, quiet_lines());
    if (!record) {
        state.SkipWithError("build_image refused the file");
        return;
    }
    auto picture = white_picture(side);
    const std::uint32_t cell = side / 16;
    for (std::uint32_t i = 0; i < count; ++i) place(picture, side, *record, (i % 16) * cell, (i / 16) * cell);

    for (auto _ : state) {
        kt::FoundList found;
        if (kt::scan_rectangles(picture.data(), side, side, found) != count) state.SkipWithError("wrong count found");
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["rectangles"] = count;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(picture.size()));
}
BENCHMARK(BM_ScanRectangles)
    ->Args({4096, 1})
    ->Args({4096, 255})
    ->Args({1024, 1})
    ->Args({1024, 255})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_benchmarks_quietly(argc, argv); }
