#include "tests/cracktro/golden.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/decode.h"

namespace kttest {

bool write_png(const Frame& frame, const std::string& path) {
    return stbi_write_png(path.c_str(), frame.width, frame.height, 3, frame.rgb.data(), 3 * frame.width) != 0;
}

std::string compare_with_golden(const Frame& frame, const std::string& name) {
    const std::string path = std::string(KT_GOLDEN_DIR) + "/" + name + ".png";
    if (std::getenv("KTPIC_UPDATE_GOLDEN") != nullptr) return write_png(frame, path) ? "" : "cannot write " + path;
    const Decoded golden = decode_picture(path);
    if (golden.rgb.empty()) return "no golden picture " + path;
    if (golden.width != frame.width || golden.height != frame.height) return "golden picture of another size";
    // A channel may be off by a few steps anywhere; a few pixels may differ more, along the
    // edges of polygons where another rasteriser could decide the other way.
    constexpr int SMALL = 6;
    const std::size_t pixels = static_cast<std::size_t>(frame.width) * frame.height;
    std::size_t different = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int{frame.rgb[3 * i + c]} - int{golden.rgb[3 * i + c]}) > SMALL) {
                ++different;
                break;
            }
        }
    }
    if (different * 200 <= pixels) return "";  // at most half a percent
    std::ostringstream out;
    const std::string seen = std::string(KT_FAILED_DIR) + "/" + name + ".png";
    write_png(frame, seen);
    out << different << " of " << pixels << " pixels differ from " << path << "; this run's picture: " << seen;
    return out.str();
}

}  // namespace kttest
