// BMP and PNG bytes through the picture decoder. A decoded picture must hold exactly
// 3 x width x height bytes; the decoder must refuse, never crash, on anything else.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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
    return 0;
}
