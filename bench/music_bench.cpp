// How much of one processor core the music takes while it plays (the aim: under 3 %).
//
// cpu_percent = processor seconds spent / seconds of music, times 100.
//   MusicRender:   the renderer alone (libopenmpt and the row scan for syncs) on this
//                  thread, in 1024-frame buffers like the audio thread's;
//   MusicPlayback: the whole player for a few seconds on SDL's dummy driver, counted over
//                  the whole process (audio thread included, the sleeping main thread too).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "cracktro/beat.h"
#include "music/module_renderer.h"
#include "music/music.h"
#include "resources/resources.h"

namespace {

using namespace kt;

double cpu_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void ignore_sync(MusicSync, std::uint32_t, void*) {}

void MusicRender(benchmark::State& state) {
    constexpr std::size_t BUFFER_FRAMES = 1024;
    ModuleRenderer renderer(static_cast<std::int32_t>(MUSIC_FREQUENCY));
    renderer.attach(open_module(find_resource(RESOURCE_MUSIC)), true);
    if (!renderer.loaded()) {
        state.SkipWithError("the built-in module does not load");
        return;
    }
    for (std::uint16_t instrument : BEAT_INSTRUMENTS)
        renderer.add_sync(SYNC_INSTRUMENT, std::uint32_t{MUSIC_ANY_NOTE} << 16 | instrument, ignore_sync, nullptr);
    std::vector<std::int16_t> buffer(2 * BUFFER_FRAMES);
    double cpu = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        double start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        // One second of music a round.
        for (std::size_t done = 0; done < MUSIC_FREQUENCY; done += BUFFER_FRAMES)
            renderer.render(buffer.data(), BUFFER_FRAMES);
        cpu += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - start;
        frames += MUSIC_FREQUENCY - MUSIC_FREQUENCY % BUFFER_FRAMES + BUFFER_FRAMES;
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["cpu_percent"] = 100.0 * cpu / (static_cast<double>(frames) / MUSIC_FREQUENCY);
}
BENCHMARK(MusicRender)->Unit(benchmark::kMillisecond);

void MusicPlayback(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const auto seconds = static_cast<double>(state.range(0));
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        if (!music_init(MUSIC_DEFAULT_DEVICE, MUSIC_FREQUENCY) ||
            !music_load(find_resource(RESOURCE_MUSIC), MUSIC_LOOP) || !music_play()) {
            music_free();
            state.SkipWithError("the music does not play");
            return;
        }
        init_cracktro_music();
        double cpu_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        double wall_start = cpu_seconds(CLOCK_MONOTONIC);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        cpu += cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
        wall += cpu_seconds(CLOCK_MONOTONIC) - wall_start;
        music_free();
    }
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
}
BENCHMARK(MusicPlayback)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
