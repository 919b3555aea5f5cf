// BMP and PNG bytes through the picture decoder. A decoded picture must hold exactly
// 3 x width x height bytes; the decoder must refuse, never crash, on anything else.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/reader/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kt::Picture picture;
    std::string why;
    const int result = kt::decode_picture(data, size, picture, &why);
    if (result == 0) {
        if (picture.width == 0 || picture.height == 0 ||
            picture.rgb.size() != 3ull * picture.width * picture.height) {
            std::fprintf(stderr, "load_fuzz: decoded %ux%u into %zu bytes\n", picture.width, picture.height,
                         picture.rgb.size());
            std::abort();
        }
    } else if (result != -1 && result != -4) {
        std::fprintf(stderr, "load_fuzz: unexpected result %d\n", result);
        std::abort();
    }
    return 0;
}
