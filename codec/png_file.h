#pragma once
// The PNG file as the codec writes it: 8-bit red, green, blue, no interlace, no palette and no
// colour-space chunk, so that every reader gives back exactly the bytes that were written.
//
// Layout (all multi-byte fields big-endian):
//    0  8 bytes  signature 89 50 4E 47 0D 0A 1A 0A
//    8  chunks, each: u32 data length, 4-byte type, the data, u32 CRC-32 of type and data
//   -- IHDR data (13 bytes), the first chunk --
//    0  u32      width in pixels
//    4  u32      height in pixels
//    8  u8       bit depth (8)
//    9  u8       colour type (2: red, green, blue)
//   10  u8       compression (0: zlib)
//   11  u8       filter method (0)
//   12  u8       interlace (0: none)
//   -- IDAT chunks: their data, one after the other, is one zlib stream of the rows --
//   -- IEND: the last chunk, empty --
// Each row in the stream is a filter byte then the row's pixels, top row first. Ours is
// always filter 0 (none): the bytes are a file's, not an image, and predicting them from their
// neighbours only makes them larger.
//
// The stream is either stored (deflate blocks of at most 65535 bytes taken as they are) or
// compressed by zlib's deflate at its fastest level, which takes the rows a piece at a time
// (libdeflate compresses whole buffers only, and separate deflate streams cannot be joined into
// one: their blocks end on any bit). A picture is compressed only when its first MiB of rows
// shrinks under libdeflate's fastest level: random or enciphered bytes do not, and storing
// them is many times faster. Memory stays around 4 MB whatever the picture's size: rows go to the output
// as they are encoded, in IDAT chunks of at most 1 MiB.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/output.h"

namespace kt {

inline constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::size_t PNG_IHDR_SIZE = 13;
inline constexpr std::size_t PNG_IHDR_WIDTH_AT = 0;
inline constexpr std::size_t PNG_IHDR_HEIGHT_AT = 4;
inline constexpr std::size_t PNG_IHDR_DEPTH_AT = 8;
inline constexpr std::size_t PNG_IHDR_COLOUR_AT = 9;
inline constexpr std::uint8_t PNG_COLOUR_RGB = 2;
// Width and height are at most 2^31 - 1; the writer has no limit of its own beyond that (a
// picture of the codec, at most 4 GiB of pixels, never reaches it).
inline constexpr std::uint32_t PNG_LARGEST_SIDE = 0x7FFFFFFFu;
// The most bytes a stored deflate block holds: its length field is 16 bits.
inline constexpr std::size_t PNG_STORED_BLOCK = 65535;
// The most data bytes an IDAT chunk of ours holds.
inline constexpr std::size_t PNG_IDAT_SIZE = std::size_t{1} << 20;
// How much of the rows is tried before a picture is compressed.
inline constexpr std::size_t PNG_TRIAL_BYTES = std::size_t{1} << 20;

// How the pixel rows go into the stream.
enum class PngCompression {
    TRY,    // compressed when the first MiB shrinks, else stored
    STORE,  // always stored
};

// True when the bytes open with the PNG signature (at least eight bytes must be there).
bool is_png(const std::uint8_t* bytes);

// Where the encoded bytes go, in order; false when they could not be taken.
using ByteSink = std::function<bool(const std::uint8_t* bytes, std::size_t n)>;

// Encodes `rgb` (3 x width x height bytes, red, green, blue, top row first) as a PNG file into
// `sink`. RESULT_OK; RESULT_DOES_NOT_FIT, before anything is given to the sink, for a side
// larger than PNG_LARGEST_SIDE or a zero side, or when memory runs out; RESULT_CANNOT_OPEN
// when the sink refused bytes. `why` receives the reason.
int encode_rgb_png(const ByteSink& sink, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb,
                   PngCompression compression, std::string* why = nullptr);

// encode_rgb_png into `out`.
int write_rgb_png(OutputFile& out, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb,
                  PngCompression compression, std::string* why = nullptr);

// encode_rgb_png into memory: `png` receives the whole file.
int encode_rgb_png(std::vector<std::uint8_t>& png, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb,
                   PngCompression compression, std::string* why = nullptr);

}  // namespace kt
