#include "codec/bmp_file.h"

#include <SOIL/SOIL.h>

#include <climits>

namespace kt {

int save_rgb_bmp(const char* path, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb) {
    if (width > INT_MAX || height > INT_MAX) return 0;
    const int saved =
        SOIL_save_image(path, SOIL_SAVE_TYPE_BMP, static_cast<int>(width), static_cast<int>(height), 3, rgb);
    return saved != 0 ? 1 : 0;
}

}  // namespace kt
