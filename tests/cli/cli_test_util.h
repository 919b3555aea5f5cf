#pragma once
// Running ktpic in a directory of its own, and the pictures the commands are given.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/reader/picture.h"
#include "tests/support/bytes.h"
#include "tests/support/pictures.h"
#include "tests/support/temp_dir.h"

namespace kttest {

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

// Whether `text` holds `part` somewhere.
inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The .bmp files of a directory, sorted by name, as one argument string.
inline std::string bmp_args(const std::filesystem::path& dir) {
    std::string args;
    for (const std::string& name : list_dir(dir)) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bmp") == 0) args += " '" + name + "'";
    }
    return args;
}

}  // namespace kttest
