// The panel's state: everything the scene keeps from one frame to the next, in one object.
// The panel's window owns it (panel.cpp), the tests and the benchmark make their own, and
// every call of scene.h is handed the one it works on. It belongs to the user-interface
// thread; the beat timer, the one value the audio thread touches too, is in beat.h.
#pragma once

#include <cstdint>
#include <memory>

namespace kt {

struct Cracktro {
    // The panel's size in pixels: the host's outer size less its one-pixel edge on each side.
    // Set when the panel is made and never changed; every frame reads it.
    int panel_width = 0;
    int panel_height = 0;

    // The time base: the millisecond clock's reading at the start of this frame and of the
    // previous one (0 before the first frame, so the first step is the time since start-up),
    // and the animation's seconds, the sum of every frame step.
    std::int32_t frame_clock = 0;
    std::int32_t last_clock = 0;
    float scene_time = 0;

    // Scroll position in glyphs: glyph k's centre stands 9 (k - scroll_pos) pixels right of
    // the panel's right edge.
    float scroll_pos = 0;

    // The glyph table: glyph_offsets[i] is the texture coordinate of the left edge of the
    // glyph of the scroller text's byte i. glyph_count is 0 until the table is built (and
    // stays 0 if it could not be allocated: the scroller is then not drawn).
    std::uint32_t glyph_count = 0;
    std::unique_ptr<float[]> glyph_offsets;

    // GL texture names of the font strip and the logo, in the panel's GL context; 0 when a
    // picture did not load, and the quads then draw untextured. They live as long as the
    // context.
    std::uint32_t font_texture = 0;
    std::uint32_t logo_texture = 0;
};

}  // namespace kt
