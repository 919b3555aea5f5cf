#pragma once
// Pictures as the reader takes them: decoded from BMP or PNG files into red, green, blue
// bytes, top row first, and several pictures laid into one so that the parts of a file, each
// in a picture of its own, are found in a single scan.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kt {

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // 3 x width x height bytes
};

// The smallest picture the scanner looks into.
inline constexpr std::uint32_t MIN_SCAN_WIDTH = 31;
inline constexpr std::uint32_t MIN_SCAN_HEIGHT = 3;

// Decodes a BMP or PNG file held in memory. Returns 0; -1 for missing bytes; -4 when the
// bytes are not a picture we read, are damaged, or declare more pixels than the file could
// hold or than 4 GiB - 1 bytes of red, green and blue. `why`, when given, receives the reason.
int decode_picture(const std::uint8_t* bytes, std::size_t size, Picture& picture, std::string* why = nullptr);

// Reads and decodes a picture file. Returns 0, -2 when the file cannot be read, or what
// decode_picture returns.
int load_picture(const char* path, Picture& picture, std::string* why = nullptr);

// Lays the pictures into one, each whole and on pixel boundaries, left to right in rows of
// roughly square overall shape, with white between them; the result is at least 31 x 3 pixels.
// A single picture of at least 31 x 3 is taken exactly as it is; a smaller one is placed at
// the top left of a white picture of that size. Returns 0; -1 when there are no pictures or
// one is empty; -4 when the result would exceed 4 GiB - 1 bytes or memory runs out.
int assemble_pictures(std::vector<Picture> pictures, Picture& out);

// Saves an uncompressed 24-bit BMP through SOIL. 1 written, 0 not written, -1 empty picture
// or missing path.
int save_picture(const Picture& picture, const char* path);

}  // namespace kt
