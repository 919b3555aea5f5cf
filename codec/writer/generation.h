#pragma once
// The generation driver: a whole file in memory becomes one BMP picture per part.
#include <cstdint>

namespace kt {

// Writes the pictures of `data` into files named after `output_name` (or `name` when it is
// nullptr), plus the part number when the file is cut, plus ".bmp". `options` bit 0x20 is
// force mode. `password` nullptr means no cipher; the home key selects the home cipher.
// Returns the number of pictures written, -3 for refused arguments, -4 when a part cannot
// be built.
int generate_images(const char* output_name, const char* name, const std::uint8_t* data, std::uint32_t size,
                    std::uint32_t max_width, std::uint32_t max_height, std::uint32_t options, std::uint32_t stub_min,
                    const char* password);

}  // namespace kt
