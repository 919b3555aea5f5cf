#include "codec/writer/file_length.h"

#include <sys/types.h>

namespace kt {

std::int64_t file_length(std::FILE* file) {
    if (file == nullptr) return -1;
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(file);
    if (fseeko(file, here, SEEK_SET) != 0) return -1;
    return end;
}

}  // namespace kt
