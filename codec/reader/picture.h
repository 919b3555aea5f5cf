#pragma once
// Pictures as the reader takes them: decoded from BMP or PNG files into red, green, blue
// bytes, top row first, and several pictures laid into one so that the parts of a file, each
// in a picture of its own, are found in a single scan.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/output.h"
#include "core/picture_size.h"
#include "core/results.h"

namespace kt {

// The most memory a picture may take once decoded (three bytes a pixel) unless the caller sets
// another budget: a picture whose headers declare more is refused before any pixel is read.
inline constexpr std::uint64_t DEFAULT_PICTURE_BUDGET = std::uint64_t{1} << 30;

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // 3 x width x height bytes
    // For a picture read from a plain 24-bit BMP file: each row's check carried on from 0
    // (crc16_ccitt_more(0, row, 3 x width)), taken while the row was in the processor's cache,
    // so that the check of a payload needs no pass of its own over it. Empty otherwise.
    std::vector<std::uint16_t> row_checks{};
};

// The crc16_ccitt of the `n` bytes of the picture from byte `at`, put together from its row
// checks; nothing when the picture has none (or the bytes run past it).
std::optional<std::uint16_t> bytes_check(const Picture& picture, std::uint64_t at, std::uint64_t n);

// Decodes a BMP or PNG file held in memory. Returns RESULT_OK; RESULT_MISSING for missing
// bytes; RESULT_DOES_NOT_FIT when the bytes are not a picture we read, are damaged, declare
// more pixels than the file could hold or more red, green and blue bytes than `budget`, or
// (BMP with a palette) use a colour index past the end of the palette. `why`, when given,
// receives the reason.
int decode_picture(const std::uint8_t* bytes, std::size_t size, Picture& picture, std::string* why = nullptr,
                   std::uint64_t budget = DEFAULT_PICTURE_BUDGET);

// Reads and decodes a picture file into `picture`, whose buffer is used again when it is large
// enough (so that pictures loaded one after the other take no fresh memory). The file is
// opened once and read once, front to back, so a pipe works like any file. A 24-bit BMP's
// rows and a PNG's rows go straight from the file into the picture; anything else is read no
// further than its headers declare, and something that opens like no BMP or PNG (a device, a
// pipe bringing anything else) is refused from its first bytes. Width and height are judged
// against `budget` before any pixel memory is taken. Returns RESULT_OK, RESULT_CANNOT_OPEN when
// the file cannot be read, RESULT_DOES_NOT_FIT when it is empty or too large, or what
// decode_picture returns.
int load_picture(const char* path, Picture& picture, std::string* why = nullptr,
                 std::uint64_t budget = DEFAULT_PICTURE_BUDGET);

// Lays the pictures into one, each whole and on pixel boundaries, left to right in rows of
// roughly square overall shape, with white between them; the result is at least 31 x 3 pixels.
// A single picture of at least 31 x 3 is taken exactly as it is; a smaller one is placed at
// the top left of a white picture of that size. Returns RESULT_OK; RESULT_MISSING when there
// are no pictures or one is empty; RESULT_DOES_NOT_FIT when the result would exceed
// MAX_PICTURE_BYTES or memory runs out.
int assemble_pictures(std::vector<Picture> pictures, Picture& out);

// Saves an uncompressed 24-bit BMP as `name` in `folder`, replacing a file of that name.
// RESULT_OK; RESULT_MISSING for an empty picture; else what save_rgb_bmp returns, with the
// reason in `why` (nothing is left of a picture not written whole).
int save_picture(const Picture& picture, const OutputFolder& folder, const std::string& name,
                 std::string* why = nullptr);

}  // namespace kt
