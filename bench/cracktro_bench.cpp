// What one frame of the panel costs on the processor, rendered by Mesa's llvmpipe through
// OSMesa (the aim: under 1 ms at the panel's size).
//
// CracktroFrame/W/H: a whole frame (time base, cube, logo, scroller) at W x H, waited for with
//                    glFinish, as a buffer swap would wait; the scene moves on 16 ms a frame
//                    with a beat every half second, so every effect is exercised, and the
//                    text always fills the panel, so every frame draws as many glyphs.
// Passes/N:          the cube, logo and scroller passes alone at the preview's panel size.
// PlainScene/W/H/C:  what a frame costs llvmpipe without the panel's particulars, to compare
//                    with: the clear and the lit cube, then four blended 128 x 128 quads of one
//                    texture, as plain RGBA (C = 0) or compressed to DXT5 (C = 1) as the
//                    panel's pictures are; as many textured pixels as the panel's three logo
//                    copies and a line of glyphs.
//
// llvmpipe shades on threads of its own (LP_NUM_THREADS, by default one a core), so the "CPU"
// column (this thread only) says little; process_cpu_us is the processor time of the whole
// process for one frame, which a busy machine inflates less than the wall time. With
// LP_NUM_THREADS=0 everything runs on this thread and the CPU column is the whole cost.
//
// cracktro_bench --frames N draws N whole frames as CracktroFrame does at the preview's size
// to warm up (llvmpipe compiles its shaders on first use), then N more inside measured_frames,
// so that a profiler can count those alone; bench/cracktro_instructions.sh does it with
// callgrind and prints the instructions a frame.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "cracktro/beat.h"
#include "cracktro/motion.h"
#include "cracktro/scene.h"
#include "cracktro/state.h"
#include "tests/cracktro/offscreen.h"

namespace {

using namespace kt;

constexpr int PANEL_WIDTH = 295;  // the preview's panel: 170 x 75 dialog units, less the edge
constexpr int PANEL_HEIGHT = 148;
// A scroll position at which the text fills the panel: from here on every frame draws the
// glyphs across the whole width.
constexpr float TEXT_ACROSS = 40;

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void count_process_cpu(benchmark::State& state, double start) {
    state.counters["process_cpu_us"] = 1e6 * (process_cpu_seconds() - start) /
                                       static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

// A panel of w x h pixels at its start, with its textures in the current context.
void start_scene(Cracktro& panel, int w, int h) {
    panel.panel_width = w;
    panel.panel_height = h;
    init_cracktro(panel);
}

// One frame of CracktroFrame: 16 ms on, a beat every half second, the text across the panel.
void next_frame(Cracktro& panel, std::int32_t& clock) {
    clock += 16;
    if (clock % 512 == 0) on_music_sync(0, 0, nullptr);
    if (panel.scroll_pos < TEXT_ACROSS) panel.scroll_pos = TEXT_ACROSS;  // also after the text wrapped
    draw_cracktro_frame(panel, clock);
    glFinish();
}

// What every benchmark here shares: a fresh w x h OSMesa context (without one the benchmark is
// skipped) and a panel of that size, nothing loaded. `prepare` readies the panel and returns
// the step to time; process_cpu_us gives the whole process's processor time a step.
template <class Prepare>
void time_steps(benchmark::State& state, int w, int h, Prepare prepare) {
    kttest::Offscreen gl(w, h);
    if (!gl.ok()) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    Cracktro panel;
    panel.panel_width = w;
    panel.panel_height = h;
    auto step = prepare(panel);
    const double cpu = process_cpu_seconds();
    for (auto _ : state) step();
    count_process_cpu(state, cpu);
}

int arg(const benchmark::State& state, int i) { return static_cast<int>(state.range(i)); }

void CracktroFrame(benchmark::State& state) {
    time_steps(state, arg(state, 0), arg(state, 1), [](Cracktro& panel) {
        init_cracktro(panel);
        return [&panel, clock = std::int32_t{0}]() mutable { next_frame(panel, clock); };
    });
}
BENCHMARK(CracktroFrame)->Args({PANEL_WIDTH, PANEL_HEIGHT})->Args({400, 150})->Unit(benchmark::kMicrosecond);

enum Pass { CUBE, LOGO, SCROLLER };

void Passes(benchmark::State& state) {
    const auto pass = static_cast<Pass>(state.range(0));
    time_steps(state, PANEL_WIDTH, PANEL_HEIGHT, [pass](Cracktro& panel) {
        init_cracktro(panel);
        panel.scroll_pos = 300;
        return [&panel, pass, s = 0.0f]() mutable {
            s += 0.016f;
            if (pass == CUBE) {
                draw_cube(panel, s);
            } else {
                enter_2d();
                if (pass == LOGO) draw_logo(panel);
                if (pass == SCROLLER) draw_scroller(panel);
            }
            glFinish();
        };
    });
    state.SetLabel(pass == CUBE ? "cube" : pass == LOGO ? "logo" : "scroller");
}
BENCHMARK(Passes)->Arg(CUBE)->Arg(LOGO)->Arg(SCROLLER)->Unit(benchmark::kMicrosecond);

// A 128 x 128 picture with alpha: colour gradients, and a quarter of it transparent.
std::uint32_t plain_texture(bool compressed) {
    std::vector<std::uint8_t> rgba(128 * 128 * 4);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            std::uint8_t* p = &rgba[4 * static_cast<std::size_t>(y * 128 + x)];
            p[0] = static_cast<std::uint8_t>(2 * x);
            p[1] = static_cast<std::uint8_t>(2 * y);
            p[2] = static_cast<std::uint8_t>(x ^ y);
            p[3] = (x / 16 + y / 16) % 4 == 0 ? 0 : 255;
        }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    constexpr GLenum DXT5 = 0x83F3;  // GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
    glTexImage2D(GL_TEXTURE_2D, 0, compressed ? DXT5 : GL_RGBA8, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return name;
}

void PlainScene(benchmark::State& state) {
    const int w = arg(state, 0);
    const int h = arg(state, 1);
    const bool compressed = state.range(2) != 0;
    time_steps(state, w, h, [&](Cracktro& panel) {
        const std::uint32_t texture = plain_texture(compressed);
        const float size_x = 128.0f / static_cast<float>(w);
        const float size_y = 128.0f / static_cast<float>(h);
        return [&panel, texture, size_x, size_y, s = 0.0f]() mutable {
            s += 0.016f;
            draw_cube(panel, s);
            enter_2d();
            glEnable(GL_TEXTURE_2D);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glBindTexture(GL_TEXTURE_2D, texture);
            glColor4ub(255, 255, 255, 255);
            glBegin(GL_QUADS);
            for (int q = 0; q < 4; ++q) {
                const float x = -0.6f + 0.4f * static_cast<float>(q);
                glTexCoord2f(0, 1);
                glVertex2f(x - size_x, size_y);
                glTexCoord2f(1, 1);
                glVertex2f(x + size_x, size_y);
                glTexCoord2f(1, 0);
                glVertex2f(x + size_x, -size_y);
                glTexCoord2f(0, 0);
                glVertex2f(x - size_x, -size_y);
            }
            glEnd();
            glFinish();
        };
    });
    state.SetLabel(compressed ? "DXT5" : "RGBA");
}
BENCHMARK(PlainScene)
    ->Args({PANEL_WIDTH, PANEL_HEIGHT, 0})
    ->Args({PANEL_WIDTH, PANEL_HEIGHT, 1})
    ->Args({400, 150, 0})
    ->Unit(benchmark::kMicrosecond);

// Kept out of line, under its own name, for the profiler.
__attribute__((noinline)) void measured_frames(Cracktro& panel, int n, std::int32_t& clock) {
    for (int i = 0; i < n; ++i) next_frame(panel, clock);
}

int draw_frames_for_a_profiler(int n) {
    kttest::Offscreen gl(PANEL_WIDTH, PANEL_HEIGHT);
    if (!gl.ok()) return 1;
    Cracktro panel;
    start_scene(panel, PANEL_WIDTH, PANEL_HEIGHT);
    std::int32_t clock = 0;
    for (int i = 0; i < n; ++i) next_frame(panel, clock);
    measured_frames(panel, n, clock);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--frames") == 0) return draw_frames_for_a_profiler(std::atoi(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
