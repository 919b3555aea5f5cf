/*
 * Defines namespace-scope variables named like Cracktro's fields, each starting at zero or empty;
 * they are distinct from the members of any Cracktro object.
 */
#include "cracktro/state.h"

namespace kt {

int panel_width = 0;
int panel_height = 0;
std::int32_t frame_clock = 0;
std::int32_t last_clock = 0;
float scene_time = 0;
float scroll_pos = 0;
std::uint32_t glyph_count = 0;
// Holds no array until something assigns one.
std::unique_ptr<float[]> glyph_offsets;
std::uint32_t font_texture = 0;
std::uint32_t logo_texture = 0;

}  // namespace kt
