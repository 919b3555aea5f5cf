// The codec's BMP writer against SOIL's save, which wrote every picture before it: the same
// bytes for every size, and a clear refusal where the format ends.
#include <gtest/gtest.h>

#include <SOIL/SOIL.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/bmp_file.h"
#include "core/output.h"
#include "core/results.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using kttest::Bytes;

// Bytes with no pattern, so that a swapped channel, a flipped picture or a row out of place
// shows.
Bytes noise(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    std::uint32_t x = seed;
    for (auto& v : b) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

TEST(BmpWriter, SameBytesAsSoilsSave) {
    struct Size {
        std::uint32_t w, h;
    } sizes[] = {
        // Row padding (-3w mod 4): 0, 3, 2, 1 bytes.
        {4, 3},   {1, 1},    {2, 5},    {3, 2},    {5, 7},
        {6, 4},   {7, 1},    {8, 8},    {27, 2},  // the smallest rectangle
        {31, 3},                                  // the smallest picture the scanner reads
        {81, 17}, {1000, 3}, {3, 1000}, {4097, 2}, {641, 479},
    };
    kttest::TempDir dir;
    kt::OutputFolder folder;
    ASSERT_EQ(kt::OutputFolder::open(dir.path().string(), folder), kt::RESULT_OK);
    for (const Size& s : sizes) {
        const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h);
        const Bytes rgb = noise(std::size_t{3} * s.w * s.h, s.w * 7919u + s.h);
        ASSERT_EQ(SOIL_save_image((dir / "soil.bmp").c_str(), SOIL_SAVE_TYPE_BMP, static_cast<int>(s.w),
                                  static_cast<int>(s.h), 3, rgb.data()),
                  1)
            << what;
        std::string why;
        ASSERT_EQ(kt::save_rgb_bmp(folder, "ours.bmp", s.w, s.h, rgb.data(), kt::Existing::REPLACE, &why),
                  kt::RESULT_OK)
            << what << ": " << why;
        const Bytes soil = kttest::read_file(dir / "soil.bmp");
        const Bytes ours = kttest::read_file(dir / "ours.bmp");
        ASSERT_EQ(ours.size(), kt::bmp_file_size(s.w, s.h)) << what;
        ASSERT_TRUE(ours == soil) << what;
    }
}

TEST(BmpWriter, SwapOfEveryLengthAndStart) {
    // The swap moves several pixels a step: every count and every start within a step must
    // give the plain swap, and nothing past the last pixel may change.
    const Bytes in = noise(3 * 100 + 16, 5);
    for (std::size_t start = 0; start < 16; ++start) {
        for (std::size_t pixels = 0; pixels <= 100; ++pixels) {
            Bytes out(in.size(), 0xEE);
            kt::swap_red_blue(in.data() + start, out.data() + start, pixels);
            for (std::size_t i = 0; i < out.size(); ++i) {
                std::uint8_t expected = 0xEE;
                if (i >= start && i < start + 3 * pixels) {
                    const std::size_t at = i - start;
                    expected = in[start + at - at % 3 + (2 - at % 3)];
                }
                ASSERT_EQ(out[i], expected) << "start " << start << ", " << pixels << " pixels, byte " << i;
            }
        }
    }
}

TEST(BmpWriter, PicturesBeyondTheFormatAreRefusedBeforeAnyByte) {
    kttest::TempDir dir;
    kt::OutputFolder folder;
    ASSERT_EQ(kt::OutputFolder::open(dir.path().string(), folder), kt::RESULT_OK);
    struct Size {
        std::uint32_t w, h;
    } sizes[] = {
        {37838, 37838},    // 4 295 218 462 bytes: just past the 32-bit size field
        {0x80000000u, 1},  // a width the signed field cannot hold
        {1, 0x80000000u},  // a height the signed field cannot hold
        {0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    const std::uint8_t pixel[3] = {1, 2, 3};  // never read: the refusal comes first
    for (const Size& s : sizes) {
        std::string why;
        EXPECT_EQ(kt::save_rgb_bmp(folder, "big.bmp", s.w, s.h, pixel, kt::Existing::REPLACE, &why),
                  kt::RESULT_DOES_NOT_FIT);
        EXPECT_NE(why.find("too large for a BMP file"), std::string::npos) << why;
        EXPECT_TRUE(kttest::list_dir(dir.path()).empty()) << "nothing is left behind";
    }
    // The largest size the field holds is written (as a size; its bytes are not made here).
    EXPECT_LE(kt::bmp_file_size(37837, 37837), kt::BMP_LARGEST_FILE);
}

}  // namespace
