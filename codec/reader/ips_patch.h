#pragma once
// The walk over an IPS patch's records (ips_format.h), apart from any file: the bytes of a
// target in memory are changed as the records say.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/line_sink.h"

namespace kt {

// Applies the records of a patch, `size` bytes from `records` (what follows the magic, up to
// the patch's end), to `content`, which grows where a record ends past it. Each record is told
// to `lines` as it is met ("Offset : ...", "RLE compression : ..."). Stops at the end marker,
// or where fewer bytes remain than a record's head. RESULT_OK; RESULT_DOES_NOT_FIT when a
// record runs past the patch's end ("IPS corrupted" told) or memory runs out, with the reason
// in `why`; `content` may then be partly changed, and is the caller's to drop.
int apply_ips_records(const std::uint8_t* records, std::size_t size, std::vector<std::uint8_t>& content,
                      LineSink& lines, std::string* why = nullptr);

}  // namespace kt
