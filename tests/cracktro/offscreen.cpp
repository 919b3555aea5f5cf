#include "tests/cracktro/offscreen.h"

#include <GL/osmesa.h>

#include <cstdlib>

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
    if (context_ == nullptr) return;
    // Mesa may still hold the last batch of vertices unsent (a glEnd alone does not send
    // it), and crashes if it has to send it while the context is being destroyed.
    glFinish();
    OSMesaDestroyContext(static_cast<OSMesaContext>(context_));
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

}  // namespace kttest
