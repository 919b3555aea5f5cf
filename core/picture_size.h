#pragma once
// Picture byte counts. A picture is width x height pixels of three bytes (red, green, blue);
// the program indexes its bytes with 32 bits, so no picture it makes or reads holds more
// than MAX_PICTURE_BYTES. Every size product goes through picture_bytes, in 64 bits, and is
// checked against that limit before anything is allocated for it.
#include <cstdint>

namespace kt {

inline constexpr std::uint32_t BYTES_PER_PIXEL = 3;
inline constexpr std::uint64_t MAX_PICTURE_BYTES = 0xFFFFFFFFull;  // 4 GiB - 1

// The smallest picture the scanner looks into: a rectangle's header (80 bytes) needs 27
// pixels, and the scanner asks for a little room around the smallest rectangle, 27 x 2.
inline constexpr std::uint32_t MIN_SCAN_WIDTH = 31;
inline constexpr std::uint32_t MIN_SCAN_HEIGHT = 3;

// The bytes of a picture of `width` x `height` pixels. Never wraps around: a product too
// large for 64 bits gives UINT64_MAX, which every limit refuses.
constexpr std::uint64_t picture_bytes(std::uint64_t width, std::uint64_t height) {
    if (width != 0 && height > UINT64_MAX / BYTES_PER_PIXEL / width) return UINT64_MAX;
    return BYTES_PER_PIXEL * width * height;
}

// The bytes of one row of `width` pixels.
constexpr std::uint64_t row_bytes(std::uint64_t width) { return BYTES_PER_PIXEL * width; }

// True when a picture of that size can be indexed with 32 bits.
constexpr bool fits_picture_limit(std::uint64_t width, std::uint64_t height) {
    return picture_bytes(width, height) <= MAX_PICTURE_BYTES;
}

// The sizes a generation runs with unless told otherwise.
inline constexpr std::uint32_t DEFAULT_MAX_WIDTH = 4096;
inline constexpr std::uint32_t DEFAULT_MAX_HEIGHT = 4096;
inline constexpr std::uint32_t DEFAULT_STUB_MIN = 2000;

// The three limits a generation runs with: the largest picture, in pixels, and the shortest
// run of zero bytes that cuts the file. Both front ends and the driver keep them in this one
// struct.
struct PictureLimits {
    std::uint32_t max_width = DEFAULT_MAX_WIDTH;
    std::uint32_t max_height = DEFAULT_MAX_HEIGHT;
    std::uint32_t stub_min = DEFAULT_STUB_MIN;
};

}  // namespace kt
