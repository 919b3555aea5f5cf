// Benchmarks of sealing: the run's key derivation at the limits generation uses, and sealing
// and opening one part in place, up to the largest picture's payload (48 MiB).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "core/seal.h"

namespace {

void BM_DeriveRunKey(benchmark::State& state) {
    for (auto _ : state) {
        kt::SealKey key;
        if (kt::new_seal_key("a password of some length", key) != kt::SealStatus::ok) {
            state.SkipWithError("derivation failed");
            return;
        }
        benchmark::DoNotOptimize(key.ready());
    }
}
BENCHMARK(BM_DeriveRunKey)->Unit(benchmark::kMillisecond);

// A part as generation leaves it: header, payload, then the room sealing takes.
std::unique_ptr<kt::RectangleRecord> part_of(std::size_t size) {
    auto r = std::make_unique<kt::RectangleRecord>();
    r->header =
        kt::build_header(static_cast<std::uint32_t>(size), kt::PARTED_FILE, 4096, 4096, "bench", 0, 1, kt::HEADER_SIZE);
    r->data.assign(kt::HEADER_SIZE + size + kt::SEAL_OVERHEAD, 0xFF);
    std::mt19937 rng(1);
    for (std::size_t i = kt::HEADER_SIZE; i < kt::HEADER_SIZE + size; ++i)
        r->data[i] = static_cast<std::uint8_t>(rng());
    kt::mark_payload(r.get(), false);
    kt::write_back_header(r.get());
    return r;
}

const kt::SealKey& cheap_key() {
    static kt::SealKey key;
    if (!key.ready()) (void)kt::new_seal_key("pw", key, {1, 8});
    return key;
}

// Sealing a part, then opening it again: each iteration does both, so the bytes processed
// count the payload twice.
void BM_SealAndOpenPart(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    auto part = part_of(size);
    const kt::RectangleRecord plain = *part;
    for (auto _ : state) {
        state.PauseTiming();
        *part = plain;
        state.ResumeTiming();
        if (kt::seal_rectangle(part.get(), cheap_key()) != kt::SealStatus::ok ||
            kt::open_rectangle(part.get(), cheap_key()) != kt::SealStatus::ok) {
            state.SkipWithError("sealing failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_SealAndOpenPart)->Arg(1 << 20)->Arg(48 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
