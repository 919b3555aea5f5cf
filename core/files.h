#pragma once
// Whole files: a file's length, reading a whole file, writing bytes to a stream, and a path's
// bare file name. Files are written through the one output writer (core/output.h).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kt {

// file_length's answer for a file that cannot seek.
inline constexpr std::int64_t NO_LENGTH = -1;

// The length of an open file in bytes, found by seeking to its end; the position is put back
// where it was. NO_LENGTH for a missing file or one that cannot seek.
std::int64_t file_length(std::FILE* file);

// Reads the whole file at `path` into `bytes`; a file that cannot seek (a pipe) is read to
// its end too. RESULT_OK; RESULT_CANNOT_OPEN when it cannot be opened or read, or is a folder;
// RESULT_DOES_NOT_FIT when it holds more than `limit` bytes (refused before it is read when
// its length is known) or memory runs out. `why`, when given, receives the reason.
int read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::uint64_t limit,
                    std::string* why = nullptr);

// Writes `n` bytes; true for n == 0 whatever `bytes` is.
bool write_bytes(std::FILE* file, const std::uint8_t* bytes, std::size_t n);

// The file name without its folder: what follows the last '/' or '\\'.
std::string bare_name(const std::string& path);

}  // namespace kt
