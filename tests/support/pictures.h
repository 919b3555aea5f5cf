#pragma once
// Test pictures that show flips and colour swaps.
#include <cstddef>
#include <cstdint>

#include "codec/reader/picture.h"

namespace kttest {

// An asymmetric picture with distinct red, green and blue bytes.
inline kt::Picture gradient(std::uint32_t w, std::uint32_t h) {
    kt::Picture p{w, h, std::vector<std::uint8_t>(3ull * w * h)};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = &p.rgb[(std::size_t{y} * w + x) * 3];
            px[0] = static_cast<std::uint8_t>(x * 9 + 1);
            px[1] = static_cast<std::uint8_t>(y * 17 + 2);
            px[2] = static_cast<std::uint8_t>(x * y + 3);
        }
    }
    return p;
}

}  // namespace kttest
