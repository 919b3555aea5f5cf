#pragma once
// The BMP file as the codec writes and reads it.
//
// Layout (all multi-byte fields little-endian):
//    0  2 bytes  magic "BM"
//    2  u32      file size
//    6  4 bytes  reserved
//   10  u32      pixels at: where the pixel rows start
//   14  u32      info size: 40 for the usual info header, 12 for the old core header
//   -- info header (40 bytes and up) --
//   18  i32      width in pixels
//   22  i32      height in pixels; negative when the top row comes first
//   26  u16      planes (1)
//   28  u16      bits a pixel (24 for ours)
//   30  u32      compression (0: none)
//   34  ...      image size, resolution, palette counts (not used by the reader)
//   -- old core header (12 bytes) --
//   18  u16      width
//   20  u16      height
//   22  u16      planes
//   24  u16      bits a pixel
// Pixel rows follow at "pixels at", the bottom row first unless the height is negative, each
// pixel blue, green, red, each row padded with zeros to a multiple of 4 bytes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/output.h"
#include "core/results.h"

namespace kt {

inline constexpr std::uint8_t BMP_MAGIC[2] = {'B', 'M'};
inline constexpr std::size_t BMP_FILE_SIZE_AT = 2;
inline constexpr std::size_t BMP_PIXELS_AT_AT = 10;
inline constexpr std::size_t BMP_INFO_SIZE_AT = 14;
inline constexpr std::size_t BMP_WIDTH_AT = 18;
inline constexpr std::size_t BMP_HEIGHT_AT = 22;
inline constexpr std::size_t BMP_PLANES_AT = 26;
inline constexpr std::size_t BMP_BITS_AT = 28;
inline constexpr std::size_t BMP_COMPRESSION_AT = 30;
inline constexpr std::size_t BMP_CORE_BITS_AT = 24;  // in the old 12-byte core header

inline constexpr std::size_t BMP_FILE_HEADER_SIZE = 14;
inline constexpr std::uint32_t BMP_CORE_INFO_SIZE = 12;
inline constexpr std::uint32_t BMP_INFO_SIZE = 40;
inline constexpr std::uint32_t BMP_LARGEST_INFO_SIZE = 124;                            // the version 5 info header
inline constexpr std::size_t BMP_HEADERS_SIZE = BMP_FILE_HEADER_SIZE + BMP_INFO_SIZE;  // 54: where ours put pixels
static_assert(BMP_FILE_HEADER_SIZE == BMP_INFO_SIZE_AT);
static_assert(BMP_COMPRESSION_AT + 4 <= BMP_HEADERS_SIZE);

// True when the bytes open with the BMP magic (at least two bytes must be there).
inline bool is_bmp(const std::uint8_t* bytes) { return bytes[0] == BMP_MAGIC[0] && bytes[1] == BMP_MAGIC[1]; }

// The bytes of one pixel row of `width` pixels at `bits` a pixel, padded to 4 bytes.
constexpr std::uint64_t bmp_row_stride(std::uint64_t width, std::uint64_t bits) { return (width * bits + 31) / 32 * 4; }

// The size of the uncompressed 24-bit BMP file of a width x height picture.
constexpr std::uint64_t bmp_file_size(std::uint64_t width, std::uint64_t height) {
    return BMP_HEADERS_SIZE + bmp_row_stride(width, 24) * height;
}

// The largest picture a BMP file can hold: its size field is 32 bits.
inline constexpr std::uint64_t BMP_LARGEST_FILE = 0xFFFFFFFFull;

// Copies `pixels` pixels of three bytes from `in` to `out` with the first and third byte of
// each swapped: red, green, blue becomes blue, green, red and back. `in` and `out` do not
// overlap.
void swap_red_blue(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels);

// Gives the pixels of row `row` (0 is the top row) of a picture being written: 3 x width bytes,
// red, green, blue, either its own or written into `scratch` (room for 3 x width bytes and 16
// more). The pointer must stay good until the next call. Rows are asked for from the bottom
// up, each once.
using BmpRowSource = std::function<const std::uint8_t*(std::uint32_t row, std::uint8_t* scratch)>;

// Writes a width x height picture whose rows `rows` gives into `out` as an uncompressed 24-bit
// BMP: the 54 bytes of headers, then the rows bottom-up, each pixel blue, green, red, each row
// padded with zeros to 4 bytes, in large blocks. RESULT_OK; RESULT_DOES_NOT_FIT, before
// anything is written, when the file would be larger than BMP_LARGEST_FILE; RESULT_CANNOT_OPEN
// when a write failed. `why` receives the reason (the system's, for a write).
int write_bmp_rows(OutputFile& out, std::uint32_t width, std::uint32_t height, const BmpRowSource& rows,
                   std::string* why = nullptr);

// Writes `rgb` (3 x width x height bytes, red, green, blue, top row first) into `out` as an
// uncompressed 24-bit BMP: the 54 bytes of headers, then the rows bottom-up, each pixel blue,
// green, red, each row padded with zeros to 4 bytes, in large blocks. RESULT_OK;
// RESULT_DOES_NOT_FIT, before anything is written, when the file would be larger than
// BMP_LARGEST_FILE; RESULT_CANNOT_OPEN when a write failed. `why` receives the reason.
int write_rgb_bmp(OutputFile& out, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb,
                  std::string* why = nullptr);

// Saves `rgb` as the BMP file `name` in `folder` through write_rgb_bmp: the picture takes its
// name only once it is complete, and a file already there is replaced or kept as `existing`
// says. RESULT_OK; RESULT_DOES_NOT_FIT for a picture too large for the format (nothing
// written); RESULT_CANNOT_OPEN or RESULT_REFUSED as OutputFile says, with the reason in `why`.
int save_rgb_bmp(const OutputFolder& folder, const std::string& name, std::uint32_t width, std::uint32_t height,
                 const std::uint8_t* rgb, Existing existing, std::string* why = nullptr);

}  // namespace kt
