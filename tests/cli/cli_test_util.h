#pragma once
// Running ktpic in a directory of its own, and the pictures the commands are given.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/reader/picture.h"
#include "tests/support/temp_dir.h"

namespace kttest {

using Bytes = std::vector<std::uint8_t>;

// Runs "ktpic ARGS" with `dir` as the current directory.
inline RunResult ktpic(const std::filesystem::path& dir, const std::string& args, const std::string& env = "") {
    return run_command("cd '" + dir.string() + "' && " + env + " '" + ktpic_path() + "' " + args);
}

// Bytes with no long zero runs and distinct neighbours, from a seed.
inline Bytes noise(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

// An asymmetric picture with distinct red, green and blue bytes.
inline kt::Picture gradient(std::uint32_t w, std::uint32_t h) {
    kt::Picture p{w, h, Bytes(3ull * w * h)};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = &p.rgb[(std::size_t{y} * w + x) * 3];
            px[0] = static_cast<std::uint8_t>(x * 9 + 1);
            px[1] = static_cast<std::uint8_t>(y * 17 + 2);
            px[2] = static_cast<std::uint8_t>(x * y + 3);
        }
    }
    return p;
}

// The .bmp files of a directory, sorted by name, as one argument string.
inline std::string bmp_args(const std::filesystem::path& dir) {
    std::string args;
    for (const std::string& name : list_dir(dir)) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bmp") == 0) args += " '" + name + "'";
    }
    return args;
}

}  // namespace kttest
