// A picture over 2 GiB, where offsets no longer fit a signed 32-bit value: written by the
// codec's BMP writer and read back by the reader, byte for byte. It takes about 2.2 GB of disk
// and as much memory for the picture read back; it is skipped when either is short.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "codec/bmp_file.h"
#include "codec/reader/picture.h"
#include "core/output.h"
#include "core/results.h"
#include "tests/support/temp_dir.h"

namespace {

// The memory the system could still give, in bytes (MemAvailable); 0 when it cannot tell.
std::uint64_t available_memory() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    while (in >> key >> kib >> unit) {
        if (key == "MemAvailable:") return kib * 1024;
    }
    return 0;
}

TEST(LargePicture, OverTwoGibibytesWrittenAndReadBack) {
    // 30001 pixels a row (90003 bytes, padded to 90004) and 24000 rows: 2 160 072 000 bytes of
    // pixels, 2 160 096 054 bytes of file.
    constexpr std::uint32_t width = 30001;
    constexpr std::uint32_t height = 24000;
    constexpr std::size_t row = std::size_t{3} * width;
    constexpr std::size_t bytes = row * height;
    static_assert(bytes > (std::size_t{1} << 31));
    kttest::TempDir dir;
    const std::uint64_t file_size = kt::bmp_file_size(width, height);
    if (std::filesystem::space(dir.path()).available < file_size + (std::uint64_t{256} << 20)) {
        GTEST_SKIP() << "not enough disk for a " << file_size << "-byte picture";
    }
    if (available_memory() < 2 * bytes) GTEST_SKIP() << "not enough memory to read it back";

    // The picture as zeros that take no memory until written: only the marked rows do.
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* rgb = static_cast<std::uint8_t*>(mapped);
    // Marked rows: the first, one on each side of the 2 GiB offset, and the last; each with
    // distinct red, green and blue bytes and its own number, so that a row out of place or a
    // swapped channel shows.
    const std::size_t past_2gib = (std::size_t{1} << 31) / row + 1;
    const std::size_t marked[] = {0, past_2gib - 1, past_2gib, height / 2, height - 1};
    for (const std::size_t y : marked) {
        for (std::size_t x = 0; x < width; ++x) {
            std::uint8_t* px = rgb + y * row + 3 * x;
            px[0] = static_cast<std::uint8_t>(y + x);
            px[1] = static_cast<std::uint8_t>(y * 7 + 1);
            px[2] = static_cast<std::uint8_t>(x * 13 + 2);
        }
    }

    kt::OutputFolder folder;
    ASSERT_EQ(kt::OutputFolder::open(dir.path().string(), folder), kt::RESULT_OK);
    std::string why;
    ASSERT_EQ(kt::save_rgb_bmp(folder, "large.bmp", width, height, rgb, kt::Existing::REPLACE, &why), kt::RESULT_OK)
        << why;
    EXPECT_EQ(std::filesystem::file_size(dir / "large.bmp"), file_size);

    kt::Picture loaded;
    // Over the default decoding budget: the reader is given one that takes it.
    ASSERT_EQ(kt::load_picture((dir / "large.bmp").c_str(), loaded, &why, kt::MAX_PICTURE_BYTES), kt::RESULT_OK) << why;
    EXPECT_EQ(loaded.width, width);
    EXPECT_EQ(loaded.height, height);
    ASSERT_EQ(loaded.rgb.size(), bytes);
    for (const std::size_t y : marked) {
        EXPECT_EQ(std::memcmp(loaded.rgb.data() + y * row, rgb + y * row, row), 0) << "row " << y;
    }
    // Every byte, by stretches that the unmarked zeros share.
    std::size_t differing = 0;
    for (std::size_t at = 0; at < bytes; at += row)
        differing += std::memcmp(loaded.rgb.data() + at, rgb + at, row) != 0;
    EXPECT_EQ(differing, 0u);
    ::munmap(mapped, bytes);
}

}  // namespace
