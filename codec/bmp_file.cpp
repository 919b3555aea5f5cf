#include "codec/bmp_file.h"

#include <SOIL/SOIL.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kt {
namespace {

void set_reason(std::string* why, const std::string& text) {
    if (why != nullptr) *why = text;
}

}  // namespace

int save_rgb_bmp(const char* path, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb,
                 std::string* why) {
    if (width > INT_MAX || height > INT_MAX) {
        set_reason(why, "too large for a BMP");
        return 0;
    }
    // SOIL does not say why it could not write: opening the file first tells.
    std::FILE* probe = std::fopen(path, "wb");
    if (probe == nullptr) {
        set_reason(why, std::strerror(errno));
        return 0;
    }
    std::fclose(probe);
    const int saved =
        SOIL_save_image(path, SOIL_SAVE_TYPE_BMP, static_cast<int>(width), static_cast<int>(height), 3, rgb);
    // SOIL reports success even when the disk fills up: the file must be as long as its header
    // says. A short one is no picture, and is removed.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (saved != 0 && !ec && size == bmp_file_size(width, height)) return 1;
    std::filesystem::remove(path, ec);
    set_reason(why, saved == 0 ? "cannot be written" : "written short (is the disk full?)");
    return 0;
}

}  // namespace kt
