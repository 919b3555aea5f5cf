#pragma once
// Finding rectangles in a decoded picture, and disarming their signatures.
//
// A picture buffer is W x H pixels, three bytes a pixel (red, green, blue), rows of exactly
// 3 x W bytes, top row first. Byte index q lies in row q / 3W at byte column q % 3W; pixel
// starts are the multiples of 3. A rectangle is recognised by the 9-byte signature that
// opens its container header, which always stands on a pixel start.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/container_header.h"

namespace kt {

// The rectangles found in one picture, in scan order (by top row, then by left column).
using FoundList = std::vector<RectanglePtr>;

// Where a rectangle stands in its picture, with its header as stored; what a scan finds
// before anything is copied.
struct RectanglePlace {
    ContainerHeader header;
    std::uint32_t index = 0;   // byte index of its signature
    std::uint32_t column = 0;  // byte column of its left edge
    std::uint32_t row = 0;     // its top row
};
using PlaceList = std::vector<RectanglePlace>;

// The place of the rectangle whose signature starts at byte `index` of the picture, or
// nothing when there is none: the picture is smaller than MIN_SCAN_WIDTH x MIN_SCAN_HEIGHT
// pixels (or holds more than MAX_PICTURE_BYTES), the 80 header bytes run past the buffer, the
// signature does not match, the rectangle reaches past the right edge or below the last row,
// or its payload (size + data offset) does not fit inside it. Nothing is copied.
std::optional<RectanglePlace> locate_rectangle(std::uint32_t index, const std::uint8_t* picture, std::uint32_t width,
                                               std::uint32_t height);

// Copies the rectangle at a place that locate_rectangle gave for the same picture (`width`
// pixels wide). nullptr when memory runs out. The record's header is the 80 bytes as they
// stand, not normalised; its data is the rectangle's 3 x Wr x Hr bytes row after row; column
// and row say where it stands.
RectanglePtr copy_rectangle(const RectanglePlace& place, const std::uint8_t* picture, std::uint32_t width);

// Appends the place of every rectangle of the picture to `found`, in scan order, and returns
// how many it appended; scan_rectangles copies each. A signature inside a rectangle already
// found is never examined.
std::size_t scan_places(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height, PlaceList& found);

// scan_places keeping only each rectangle's byte index (4 bytes a rectangle instead of a whole
// place); locate_rectangle gives the place back from it.
std::size_t scan_indices(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height,
                         std::vector<std::uint32_t>& found);

// Appends every rectangle of the picture to `found`, in scan order, and returns how many it
// appended. A signature inside a rectangle already found is never examined. The cost does not
// grow with the number of rectangles: covered byte columns of a row are stepped over.
std::size_t scan_rectangles(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height, FoundList& found);

// The signatures at pixel starts outside every rectangle of `found` (the picture's places)
// whose rectangle would reach past the right edge or below the last row: a rectangle cut off,
// which the scan passes over.
PlaceList find_cut_signatures(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height,
                              const PlaceList& found);
// The same, the rectangles found given by their byte indices (see scan_indices).
PlaceList find_cut_signatures(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height,
                              const std::vector<std::uint32_t>& found);

// Turns the first byte of every signature at a pixel start into 0xFE, nested ones included,
// so that no later scan finds anything. Returns the count, or RESULT_REFUSED (nothing
// changed) for a missing buffer or a width or height of 0.
int disarm_signatures(std::uint8_t* picture, std::uint32_t width, std::uint32_t height);

}  // namespace kt
