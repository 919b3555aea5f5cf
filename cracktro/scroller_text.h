// The scroller's text: credits, how to use the generator and a hint for the riddle, in
// Windows-1252 (0xE9 is é, 0xEA ê, 0x99 ™). Every byte is a glyph, the closing zero too
// (it shows as a blank).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kt {

inline constexpr std::size_t SCROLLER_TEXT_BYTES = 1049;  // 1048 characters and the zero

// The text's bytes, the closing zero included.
std::span<const std::uint8_t, SCROLLER_TEXT_BYTES> scroller_text();

struct Cracktro;

// Fills the panel's glyph_count and glyph_offsets (state.h) from the text: entry i is the
// texture coordinate of byte i's glyph. Once, at start-up.
void build_glyph_table(Cracktro& panel);

}  // namespace kt
