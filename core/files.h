#pragma once
// Whole files in and out: a file's length, reading a whole file, replacing a file so that it
// is never left half written, and a path's bare file name.
#include <cstdint>
#include <cstdio>
#include <functional>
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

// Writes a file's whole content to an open stream; false when a write failed.
using ContentWriter = std::function<bool(std::FILE*)>;

// Replaces the file at `path`, or creates it, with what `write` puts into it. The content goes
// to a new file in the same folder, is flushed to the disk, and only then takes the old file's
// place, so a failure at any point leaves the old file as it was. A replaced file keeps its
// permissions; a symbolic link is followed to the file it names, which is the one replaced.
// False when the file could not be stored.
bool replace_file(const std::string& path, const ContentWriter& write);

// Opens `name` for writing, emptied or (with `append`) added to, when it is a regular file or
// does not exist yet: never through a symbolic link, never into a folder, device or pipe.
// nullptr when it cannot be opened; `refused` then tells a name that is no regular file.
std::FILE* open_regular_for_writing(const std::string& name, bool append, bool& refused);

// Adds `n` zero bytes at the end of the open file by making it longer, which writes nothing:
// the file system gives back zeros for them. False when the file cannot grow.
bool extend_with_zeros(std::FILE* file, std::uint64_t n);

// Writes `n` bytes; true for n == 0 whatever `bytes` is.
bool write_bytes(std::FILE* file, const std::uint8_t* bytes, std::size_t n);

// The file name without its folder: what follows the last '/' or '\\'.
std::string bare_name(const std::string& path);

}  // namespace kt
