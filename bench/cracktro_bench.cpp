// What one frame of the panel costs on the processor, rendered by Mesa's llvmpipe through
// OSMesa (the aim: under 1 ms at the panel's size).
//
// CracktroFrame/W/H: a whole frame (time base, cube, logo, scroller) at W x H, waited for with
//                    glFinish, as a buffer swap would wait; the scene moves on 16 ms a frame
//                    with a beat every half second, so every effect is exercised.
// Passes/N:          the cube, logo and scroller passes alone at the preview's panel size.
//
// llvmpipe shades on threads of its own, so the "CPU" column (this thread only) says little;
// process_cpu_us is the processor time of the whole process for one frame, which a busy
// machine inflates less than the wall time.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

#include "cracktro/beat.h"
#include "cracktro/scene.h"
#include "cracktro/state.h"
#include "tests/cracktro/offscreen.h"

namespace {

using namespace kt;

constexpr int PANEL_WIDTH = 295;  // the preview's panel: 170 x 75 dialog units, less the edge
constexpr int PANEL_HEIGHT = 148;

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void count_process_cpu(benchmark::State& state, double start) {
    state.counters["process_cpu_us"] = 1e6 * (process_cpu_seconds() - start) /
                                       static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void start_scene(int w, int h) {
    panel_width = w;
    panel_height = h;
    init_cracktro();
    frame_clock = last_clock = 0;
    scene_time = scroll_pos = 0;
}

void CracktroFrame(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    kttest::Offscreen gl(w, h);
    if (!gl.ok()) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    start_scene(w, h);
    std::int32_t clock = 0;
    const double cpu = process_cpu_seconds();
    for (auto _ : state) {
        clock += 16;
        if (clock % 512 == 0) on_music_sync(0, 0, nullptr);
        draw_cracktro_frame(clock);
        glFinish();
    }
    count_process_cpu(state, cpu);
}
BENCHMARK(CracktroFrame)->Args({PANEL_WIDTH, PANEL_HEIGHT})->Args({400, 150})->Unit(benchmark::kMicrosecond);

enum Pass { CUBE, LOGO, SCROLLER };

void Passes(benchmark::State& state) {
    kttest::Offscreen gl(PANEL_WIDTH, PANEL_HEIGHT);
    if (!gl.ok()) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    start_scene(PANEL_WIDTH, PANEL_HEIGHT);
    scroll_pos = 300;
    const auto pass = static_cast<Pass>(state.range(0));
    float s = 0;
    const double cpu = process_cpu_seconds();
    for (auto _ : state) {
        s += 0.016f;
        if (pass == CUBE) {
            draw_cube(s);
        } else {
            enter_2d();
            if (pass == LOGO) draw_logo();
            if (pass == SCROLLER) draw_scroller();
        }
        glFinish();
    }
    count_process_cpu(state, cpu);
    state.SetLabel(pass == CUBE ? "cube" : pass == LOGO ? "logo" : "scroller");
}
BENCHMARK(Passes)->Arg(CUBE)->Arg(LOGO)->Arg(SCROLLER)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
