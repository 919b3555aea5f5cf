#pragma once
// An independent decoder for the tests: stb_image, compiled privately into the test support,
// turns a BMP or PNG file into red, green, blue bytes, top row first.
#include <cstdint>
#include <string>
#include <vector>

namespace kttest {

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // 3 x width x height bytes; empty when decoding failed
};

Decoded decode_picture(const std::string& path);

}  // namespace kttest
