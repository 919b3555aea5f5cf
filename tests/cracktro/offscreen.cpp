#include "tests/cracktro/offscreen.h"

#include <GL/osmesa.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/decode.h"

// SOIL looks up glCompressedTexImage2D through glXGetProcAddressARB. Under OSMesa the shared
// libGL's version of it hands back a function that does nothing (the texture name comes back
// but holds a 0 x 0 picture), so this program answers the lookup itself, from OSMesa. It must
// be visible to libSOIL, hence the default visibility. Only in this test program: the real
// program runs on GLX, where SOIL's own lookup works.
extern "C" __attribute__((visibility("default"))) void (*glXGetProcAddressARB(const GLubyte* name))() {
    return reinterpret_cast<void (*)()>(OSMesaGetProcAddress(reinterpret_cast<const char*>(name)));
}

namespace kttest {

Rgb Frame::at(int x, int y) const {
    const std::uint8_t* p =
        &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
    return {p[0], p[1], p[2]};
}

Offscreen::Offscreen(int width, int height)
    : width_(width), height_(height), buffer_(4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    // Mesa reads this when it makes its first context; softpipe draws a little differently.
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 16, 0, 0, nullptr);
    if (context == nullptr) return;
    if (!OSMesaMakeCurrent(context, buffer_.data(), GL_UNSIGNED_BYTE, width, height)) {
        OSMesaDestroyContext(context);
        return;
    }
    context_ = context;
}

Offscreen::~Offscreen() {
    if (context_ != nullptr) OSMesaDestroyContext(static_cast<OSMesaContext>(context_));
}

Frame Offscreen::read() const {
    glFinish();
    Frame f{width_, height_, std::vector<std::uint8_t>(3 * static_cast<std::size_t>(width_) * height_)};
    // OSMesa keeps the bottom row first, as GL counts rows.
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* src = &buffer_[4 * static_cast<std::size_t>(height_ - 1 - y) * width_];
        std::uint8_t* dst = &f.rgb[3 * static_cast<std::size_t>(y) * width_];
        for (int x = 0; x < width_; ++x)
            for (int c = 0; c < 3; ++c) dst[3 * x + c] = src[4 * x + c];
    }
    return f;
}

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
