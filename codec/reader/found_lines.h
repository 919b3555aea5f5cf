#pragma once
// The lines a scan says about each rectangle it finds: where its signature stands, its header
// as stored and, for a report, its marks.
#include "codec/line_sink.h"
#include "codec/reader/scanner.h"

namespace kt {

// "Found magic at ..." and the header's fields, flags and part number.
void say_found(LineSink& lines, const RectanglePlace& place);

// " Marks : ..." for a header that has marks; nothing for one without.
void say_marks(LineSink& lines, const ContainerHeader& header);

// " Sealed : ..." for a SEALED rectangle of the picture `rgb` (`width` pixels a row): the key
// derivation's limits its payload carries, nothing of its content; nothing for another.
void say_seal(LineSink& lines, const RectanglePlace& place, const std::uint8_t* rgb, std::uint32_t width);

// The line for a rectangle made by another version of the program.
void say_version_error(LineSink& lines);

}  // namespace kt
