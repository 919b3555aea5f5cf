/*
 * Decodes BMP and PNG files with stb_image, compiled static into this file and limited to those
 * two formats.
 */
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "tests/support/decode.h"

namespace kttest {

Decoded decode_picture(const std::string& path) {
    Decoded out;
    int channels = 0;
    // Asking for 3 channels yields RGB whatever the file holds; on failure the result has zero
    // sizes and no bytes.
    stbi_uc* pixels = stbi_load(path.c_str(), &out.width, &out.height, &channels, 3);
    if (pixels == nullptr) return Decoded{};
    out.rgb.assign(pixels, pixels + static_cast<std::size_t>(out.width) * out.height * 3);
    stbi_image_free(pixels);
    return out;
}

}  // namespace kttest
