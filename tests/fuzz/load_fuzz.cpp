// BMP and PNG bytes through the picture decoder, from memory and from a file. A decoded
// picture must hold exactly 3 x width x height bytes; the decoder must refuse, never crash, on
// anything else. Read from a file (where 24-bit BMP rows go straight into the picture) the
// bytes of a plain 24-bit BMP must give the same picture as from memory whenever both accept
// them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "codec/reader/picture.h"
#include "core/results.h"
#include "fuzz_flags.h"

// A picture may take up to the decoding budget (1 GiB) once its header is judged, more than
// the engine's default limit on a single allocation; that limit is raised above it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    ktfuzz::add_default_flags(argc, argv, {"-malloc_limit_mb=4096"});
    return 0;
}

// The bits a pixel of a BMP, read at the place its info header's size gives; 0 for anything
// else.
static unsigned bmp_depth(const std::uint8_t* b, std::size_t size) {
    if (size < 18 || b[0] != 'B' || b[1] != 'M') return 0;
    const std::uint32_t info = b[14] | b[15] << 8 | b[16] << 16 | static_cast<std::uint32_t>(b[17]) << 24;
    const std::size_t at = info == 12 ? 24 : 28;
    if (info != 12 && info < 40) return 0;
    return size >= at + 2 ? static_cast<unsigned>(b[at] | b[at + 1] << 8) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kt::Picture picture;
    std::string why;
    const int result = kt::decode_picture(data, size, picture, &why);
    if (result == 0) {
        if (picture.width == 0 || picture.height == 0 || picture.rgb.size() != 3ull * picture.width * picture.height) {
            std::fprintf(stderr, "load_fuzz: decoded %ux%u into %zu bytes\n", picture.width, picture.height,
                         picture.rgb.size());
            std::abort();
        }
    } else if (result != kt::RESULT_MISSING && result != kt::RESULT_DOES_NOT_FIT) {
        std::fprintf(stderr, "load_fuzz: unexpected result %d\n", result);
        std::abort();
    }

    static const std::string path = [] {
        char name[] = "/tmp/ktpic-load-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        return std::string(name);
    }();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    kt::Picture from_file;
    const int loaded = kt::load_picture(path.c_str(), from_file);
    if (loaded == kt::RESULT_OK &&
        (from_file.width == 0 || from_file.rgb.size() != 3ull * from_file.width * from_file.height)) {
        std::fprintf(stderr, "load_fuzz: loaded %ux%u into %zu bytes\n", from_file.width, from_file.height,
                     from_file.rgb.size());
        std::abort();
    }
    // The file and memory readers must agree on every BMP both accept: plain 24-bit ones,
    // whose rows the file reader takes itself, and those with a palette, whose colours must
    // never come from memory nobody wrote. The depth is read where the header's own size puts
    // it (a 12-byte core header keeps it elsewhere).
    const unsigned depth = bmp_depth(data, size);
    if (loaded == kt::RESULT_OK && result == kt::RESULT_OK && depth != 0 && (depth == 24 || depth <= 8) &&
        (from_file.width != picture.width || from_file.height != picture.height || from_file.rgb != picture.rgb)) {
        std::fprintf(stderr, "load_fuzz: the file gave another picture than memory\n");
        std::abort();
    }
    return 0;
}
