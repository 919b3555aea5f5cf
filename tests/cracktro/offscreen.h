// An off-screen GL context for the panel's rendering tests and its benchmark: Mesa's OSMesa,
// rendering on the processor with llvmpipe (pinned: its frames are the same from run to run),
// no display.
#pragma once

#include <cstdint>
#include <vector>

namespace kttest {

struct Rgb {
    std::uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// What a test reads back: RGB, top row first.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb at(int x, int y) const;  // y counted from the top row
    bool in(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// An RGBA colour buffer with a 16-bit depth buffer, current on this thread while it lives.
class Offscreen {
  public:
    Offscreen(int width, int height);
    ~Offscreen();
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;
    bool ok() const { return context_ != nullptr; }
    Frame read() const;

  private:
    int width_, height_;
    std::vector<std::uint8_t> buffer_;
    void* context_ = nullptr;
};

}  // namespace kttest
