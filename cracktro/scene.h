// The panel's scene in GL: loading its pictures, moving it on and drawing it, each call on
// the panel's state it is handed (state.h). Every call needs the panel's GL context current
// on the calling thread (the user interface's) and knows nothing of windows: panel.h puts
// the scene in a window, the tests in an off-screen buffer.
#pragma once

#include <cstdint>
#include <span>

#include "cracktro/state.h"

namespace kt {

// SOIL flags the two pictures are loaded with: both turned upside down (so that texture
// coordinate t = 1 is their top row) and compressed to DXT; the logo's colours are also kept
// in the NTSC-safe range.
inline constexpr unsigned FONT_TEXTURE_FLAGS = 48;   // invert Y (16) + compress to DXT (32)
inline constexpr unsigned LOGO_TEXTURE_FLAGS = 176;  // the same + NTSC-safe RGB (128)

// One picture, as SOIL turns it into a texture, then stored uncompressed (below): its name,
// or 0 when it does not load.
std::uint32_t load_texture(std::span<const std::uint8_t> picture, unsigned flags);

// Replaces every level of a compressed texture with the same texels as plain RGBA, under the
// same name and with the same parameters, so that it draws the same pixels. A software
// renderer otherwise decodes a block of the compressed picture for every texel it fetches,
// several times a pixel and every frame (llvmpipe: over half of a frame's work); a graphics
// card decodes in hardware and loses nothing either way. Leaves the texture bound; a texture
// that is not compressed is left as it is.
void store_uncompressed(std::uint32_t texture);

// Start-up of the scene, once, after the GL context is current and after the music started:
// the beat timer and the music's syncs, the font strip (resource 1002) then the logo (1001),
// then the glyph table, these last three into `panel`. A picture that does not load leaves
// its texture 0; nothing is reported.
void init_cracktro(Cracktro& panel);

// Moves the scene on by one frame step: the beat timer, the scroll position (which may wrap)
// and the scene time, in this order, before anything is drawn.
void advance_cracktro(Cracktro& panel, float step);

// One whole frame from a reading of the millisecond clock, without presenting it: takes the
// step since the last frame, advances, draws the three passes, and keeps the reading as the
// last clock. The caller swaps the buffers.
void draw_cracktro_frame(Cracktro& panel, std::int32_t clock_ms);

// The drawing alone, as the scene stands now (no time passes): the cube, the switch to 2D,
// the logo, the scroller.
void draw_cracktro_scene(const Cracktro& panel);

// The passes, in the order a frame draws them; the cube at scene time s.
void draw_cube(const Cracktro& panel, float s);
void enter_2d();
void draw_logo(const Cracktro& panel);
void draw_scroller(const Cracktro& panel);

}  // namespace kt
