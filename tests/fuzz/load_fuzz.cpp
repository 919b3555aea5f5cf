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

// stb_image reserves room for a PNG's compressed data from the chunk lengths the file
// declares, up to 2 GiB for a file of a few hundred bytes, and gives the room back when the
// data is not there. The pages are never touched, so resident memory stays small; the
// engine's resident-memory limit still catches real growth, only its limit on a single
// allocation is raised above that reservation.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    ktfuzz::add_default_flags(argc, argv, {"-malloc_limit_mb=4096"});
    return 0;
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
    // Plain 24-bit BMPs, whose rows the file reader takes itself, must come out the same as from
    // memory. (Other kinds go through stb_image both ways, which gives an index past a short
    // palette whatever its table held: no two runs need agree there.)
    const bool plain_bmp = size >= 34 && data[0] == 'B' && data[1] == 'M' && data[28] == 24 && data[29] == 0 &&
                           data[30] == 0 && data[31] == 0 && data[32] == 0 && data[33] == 0;
    if (plain_bmp && loaded == kt::RESULT_OK && result == kt::RESULT_OK &&
        (from_file.width != picture.width || from_file.height != picture.height || from_file.rgb != picture.rgb)) {
        std::fprintf(stderr, "load_fuzz: the file gave another picture than memory\n");
        std::abort();
    }
    return 0;
}
