#pragma once
// Low-bit hiding: a rectangle's payload carried in the lowest 1, 2 or 4 bits of the colour
// bytes of a carrier picture. The container header stays readable in the carrier's first 80
// bytes, so the scanner finds the hidden rectangle like any other.
//
// Payload byte k goes into the 8/d carrier bytes from data offset + k x 8/d on, lowest bits
// first: with d = 2, bits 1..0 into the first byte, 3..2 into the second, and so on. The high
// 8 - d bits of those bytes and every other carrier byte keep the carrier's values.
#include <cstdint>
#include <vector>

#include "codec/line_sink.h"
#include "core/container_header.h"

namespace kt {

// Hides the record's payload in `carrier` (3 x width x height bytes, top row first) with the
// smallest depth d of 1, 2, 4 for which data offset + size x 8/d < 3 x width x height.
// Returns d; RESULT_MISSING for a missing record or an empty carrier; RESULT_REFUSED when the
// record is already HIDED or is a part of a cut file, or the carrier is not 3 x width x height
// bytes; RESULT_DOES_NOT_FIT when even depth 4 does not fit. On success the carrier becomes the record's data buffer
// (`carrier` is left empty) and the header reads HIDED, the carrier's width and height and d in the low half of params.
// On failure nothing changes.
int hide_rectangle(RectangleRecord* record, std::vector<std::uint8_t>& carrier, std::uint32_t width,
                   std::uint32_t height);

// Gathers a hidden payload back in place, clears HIDED and the depth. Returns the depth;
// RESULT_MISSING for a missing record or data buffer; RESULT_REFUSED unless HIDED is set and
// PARTED_FILE is not; RESULT_DOES_NOT_FIT after the message "Unable to 'unhide' the image : param invalid or program
// version obselete" when the depth is not 1, 2 or 4 or the data buffer is too short for the size at that depth.
int unhide_rectangle(RectangleRecord* record, LineSink& lines);

}  // namespace kt
