#pragma once
// The extraction driver: every rectangle of one decoded picture is reported, then the files
// they carry are written back into the current directory, parted files in part order.
#include <cstddef>
#include <cstdint>

#include "codec/reader/scanner.h"

namespace kt {

// Prints the report on each found rectangle (where it stands, name, size, flags as stored,
// params, part number) for a picture `width` pixels wide.
void print_report(const FoundList& found, std::uint32_t width);

// Scans the picture and prints the report; writes nothing. Returns the number of rectangles.
std::size_t report_picture(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height);

// Reports, unhides, deciphers (with `password` for CRYPTED records, nullptr for none, and with
// the home key for KT271_CRYPTED ones) and restores every file of the picture. The picture is
// only read. Returns the number of files written completely.
int extract_files(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height, const char* password);

}  // namespace kt
