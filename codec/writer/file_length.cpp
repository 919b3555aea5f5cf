/*
 * Finds an open file's length by seeking to its end and back, using 64-bit positions on each
 * system.
 */
#include "codec/writer/file_length.h"

#include <sys/types.h>

namespace kt {
namespace {

// 64-bit positions on every system.
#if defined(_WIN32)
std::int64_t tell(std::FILE* f) { return _ftelli64(f); }
int seek(std::FILE* f, std::int64_t to, int whence) { return _fseeki64(f, to, whence); }
#else
std::int64_t tell(std::FILE* f) { return ftello(f); }
int seek(std::FILE* f, std::int64_t to, int whence) { return fseeko(f, static_cast<off_t>(to), whence); }
#endif

}  // namespace

std::int64_t file_length(std::FILE* file) {
    if (file == nullptr) return -1;
    const std::int64_t here = tell(file);
    if (here < 0 || seek(file, 0, SEEK_END) != 0) return -1;
    const std::int64_t end = tell(file);
    // Restores the caller's position; if that seek fails the result is -1 even though the end was
    // found.
    if (seek(file, here, SEEK_SET) != 0) return -1;
    return end;
}

}  // namespace kt
