// The panel's process-wide state. Set up once (window, textures, glyph table), then moved
// on by every frame; everything here lives for the whole run and belongs to the
// user-interface thread. The beat timer, the one value the audio thread touches too, is in
// beat.h.
#pragma once

#include <cstdint>
#include <memory>

namespace kt {

// The panel's size in pixels: the host's outer size less its one-pixel edge on each side.
// Set when the panel window is made and never changed; every frame reads it.
extern int panel_width;
extern int panel_height;

// The time base: the millisecond clock's reading at the start of this frame and of the
// previous one (0 before the first frame, so the first step is the time since start-up),
// and the animation's seconds, the sum of every frame step.
extern std::int32_t frame_clock;
extern std::int32_t last_clock;
extern float scene_time;

// Scroll position in glyphs: glyph k's centre stands 9 (k - scroll_pos) pixels right of the
// panel's right edge.
extern float scroll_pos;

// The glyph table: glyph_offsets[i] is the texture coordinate of the left edge of the glyph
// of the scroller text's byte i. glyph_count is 0 until the table is built (and stays 0 if it
// could not be allocated: the scroller is then not drawn).
extern std::uint32_t glyph_count;
extern std::unique_ptr<float[]> glyph_offsets;

// GL texture names of the font strip and the logo; 0 when a picture did not load, and the
// quads then draw untextured.
extern std::uint32_t font_texture;
extern std::uint32_t logo_texture;

}  // namespace kt
