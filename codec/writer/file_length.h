#pragma once
#include <cstdint>
#include <cstdio>

namespace kt {

// The length of an open file in bytes, found by seeking to its end; the position is put back
// where it was. -1 when the file cannot seek.
std::int64_t file_length(std::FILE* file);

}  // namespace kt
