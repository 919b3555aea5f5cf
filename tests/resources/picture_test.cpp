// The logo, the font strip and the icons as files.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <SOIL/SOIL.h>

#include "resources/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace {

unsigned u32le(std::span<const std::uint8_t> d, std::size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<unsigned>(d[at + 3]) << 24;
}

unsigned u32be(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<unsigned>(d[at]) << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3];
}

// The fields of a PNG's header chunk, which always comes first.
struct PngHeader {
    unsigned width, height, bit_depth, colour_type, interlace;
};

PngHeader png_header(std::span<const std::uint8_t> d) { return {u32be(d, 16), u32be(d, 20), d[24], d[25], d[28]}; }

// Entries of a palette PNG's PLTE chunk, 0 when it has none.
unsigned palette_entries(std::span<const std::uint8_t> d) {
    for (std::size_t at = 8; at + 8 <= d.size(); at += 12 + u32be(d, at)) {
        if (std::string(d.begin() + at + 4, d.begin() + at + 8) == "PLTE") return u32be(d, at) / 3;
    }
    return 0;
}

struct Rgba {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // 4 bytes a pixel, top row first
    std::uint8_t alpha(int x, int y) const { return pixels[4 * (static_cast<std::size_t>(y) * width + x) + 3]; }
};

Rgba decode_png(std::span<const std::uint8_t> d) {
    Rgba out;
    int channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> p(
        stbi_load_from_memory(d.data(), static_cast<int>(d.size()), &out.width, &out.height, &channels, 4),
        stbi_image_free);
    if (p) out.pixels.assign(p.get(), p.get() + 4 * static_cast<std::size_t>(out.width) * out.height);
    return out;
}

TEST(Logo, IsA128SquareDxt1DdsWithOneMip) {
    const auto d = kt::find_resource(kt::RESOURCE_LOGO);
    ASSERT_EQ(d.size(), 8320u);  // 128-byte header, 32 x 32 blocks of 8 bytes
    EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "DDS ");
    EXPECT_EQ(u32le(d, 4), 124u);               // header size
    EXPECT_EQ(u32le(d, 8) & 0x1007u, 0x1007u);  // caps, height, width, pixel format
    EXPECT_EQ(u32le(d, 12), 128u);              // height
    EXPECT_EQ(u32le(d, 16), 128u);              // width
    EXPECT_EQ(u32le(d, 20), 8192u);             // linear size
    EXPECT_EQ(u32le(d, 28), 1u);                // mipmap count
    EXPECT_EQ(u32le(d, 76), 32u);               // pixel format size
    EXPECT_EQ(u32le(d, 80) & 0x4u, 0x4u);       // FourCC present
    EXPECT_EQ(std::string(d.begin() + 84, d.begin() + 88), "DXT1");
    EXPECT_EQ(u32le(d, 108) & 0x1000u, 0x1000u);  // a texture
}

// The panel loads the logo through SOIL's decoder: it must come out 128 x 128 with its
// one-bit alpha, a shape on a transparent ground.
TEST(Logo, DecodesThroughSoilWithOneBitAlpha) {
    const auto d = kt::find_resource(kt::RESOURCE_LOGO);
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> p(
        SOIL_load_image_from_memory(d.data(), static_cast<int>(d.size()), &width, &height, &channels, SOIL_LOAD_AUTO),
        SOIL_free_image_data);
    ASSERT_TRUE(p) << SOIL_last_result();
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 128);
    ASSERT_EQ(channels, 4);
    int transparent = 0, opaque = 0, partial = 0;
    for (int i = 0; i < width * height; ++i) {
        const unsigned a = p.get()[4 * i + 3];
        (a == 0 ? transparent : a == 255 ? opaque : partial)++;
    }
    EXPECT_EQ(partial, 0);
    EXPECT_GT(transparent, 128 * 128 / 10);
    EXPECT_GT(opaque, 128 * 128 / 4);
}

TEST(FontStrip, IsA1024By32RgbaPng) {
    const PngHeader h = png_header(kt::find_resource(kt::RESOURCE_FONT_STRIP));
    EXPECT_EQ(h.width, 1024u);
    EXPECT_EQ(h.height, 32u);
    EXPECT_EQ(h.bit_depth, 8u);
    EXPECT_EQ(h.colour_type, 6u);  // RGBA
    EXPECT_EQ(h.interlace, 0u);
}

// Left column of each glyph the scroller shows; its cell is 9 columns wide from there.
std::vector<std::pair<std::string, int>> glyph_cells() {
    std::vector<std::pair<std::string, int>> cells;
    for (int i = 0; i < 26; ++i) cells.push_back({std::string(1, char('a' + i)), 9 * i});
    for (int i = 0; i < 26; ++i) cells.push_back({std::string(1, char('A' + i)), 234 + 9 * i});
    for (int i = 0; i < 10; ++i) cells.push_back({std::string(1, char('0' + i)), 810 + 9 * i});
    const std::vector<std::pair<std::string, int>> others = {
        {"(", 469},          {")", 478},
        {"/", 557},          {"'", 602},
        {":", 612},          {",", 630},
        {"?", 639},          {"!", 648},
        {".", 656},          {"e acute", 666},
        {"a grave", 675},    {"e grave", 684},
        {"u grave", 693},    {"e circumflex", 701},
        {"%", 738},          {"&", 764},
        {"trade mark", 901},
    };
    cells.insert(cells.end(), others.begin(), others.end());
    return cells;
}

int ink_in_columns(const Rgba& strip, int first, int end) {
    int ink = 0;
    for (int y = 0; y < strip.height; ++y) {
        for (int x = first; x < end; ++x) ink += strip.alpha(x, y) >= 128;
    }
    return ink;
}

TEST(FontStrip, EveryGlyphCellHoldsInkAndEveryOtherColumnIsClear) {
    const Rgba strip = decode_png(kt::find_resource(kt::RESOURCE_FONT_STRIP));
    ASSERT_EQ(strip.width, 1024);
    ASSERT_EQ(strip.height, 32);
    std::vector<bool> in_a_cell(1024, false);
    for (const auto& [name, left] : glyph_cells()) {
        // Even a full stop must show: a few solid pixels at least.
        EXPECT_GE(ink_in_columns(strip, left, left + 9), 4) << "no glyph for " << name;
        for (int x = left; x < left + 9; ++x) in_a_cell[x] = true;
    }
    for (int x = 0; x < 1024; ++x) {
        if (in_a_cell[x]) continue;
        for (int y = 0; y < 32; ++y) {
            ASSERT_EQ(strip.alpha(x, y), 0) << "ink outside the cells at column " << x << ", row " << y;
        }
    }
    // The blank that stands for every other character.
    EXPECT_FALSE(in_a_cell[942]);
}

// The scroller draws a cell's 9 columns on a quad 9 pixels wide with linear filtering, which
// mixes in up to half of the column just outside the cell at each edge. Every cell keeps its
// first and last column empty, and no glyph's quad reaches another glyph's ink (cells 8
// columns apart give up one more column each for that).
TEST(FontStrip, NoGlyphShowsItsNeighboursInk) {
    const Rgba strip = decode_png(kt::find_resource(kt::RESOURCE_FONT_STRIP));
    ASSERT_EQ(strip.width, 1024);
    const auto cells = glyph_cells();
    auto clear = [&](int x) {
        for (int y = 0; y < strip.height; ++y)
            if (strip.alpha(x, y) != 0) return false;
        return true;
    };
    for (const auto& [name, left] : cells) {
        EXPECT_TRUE(clear(left)) << name << ": ink in the first column, " << left;
        EXPECT_TRUE(clear(left + 8)) << name << ": ink in the last column, " << left + 8;
        for (const auto& [other, other_left] : cells) {
            if (other_left == left) continue;
            // The columns this glyph's quad samples that lie in the other's cell.
            for (int x = std::max(left - 1, other_left); x <= std::min(left + 9, other_left + 8); ++x)
                EXPECT_TRUE(clear(x)) << name << " reaches " << other << "'s ink at column " << x;
        }
    }
}

// Sizes and colour depths as the dialogs use them: 24 bits is RGB, 32 bits RGBA, 4 and 8
// bits palettes of at most 16 and 256 colours.
TEST(Icons, HaveTheirSizesAndDepths) {
    struct Case {
        int id;
        unsigned width, height, colour_type, max_palette;
    } cases[] = {
        {1, 64, 64, 2, 0},  {2, 64, 64, 6, 0}, {3, 15, 15, 3, 16},  {4, 15, 15, 3, 16},
        {5, 15, 15, 3, 16}, {6, 16, 29, 6, 0}, {7, 15, 15, 3, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("icon " + std::to_string(c.id));
        const auto d = kt::find_resource(c.id);
        const PngHeader h = png_header(d);
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(h.height, c.height);
        EXPECT_EQ(h.colour_type, c.colour_type);
        EXPECT_EQ(h.bit_depth, 8u);
        if (c.colour_type == 3) {
            EXPECT_GE(palette_entries(d), 2u);
            EXPECT_LE(palette_entries(d), c.max_palette);
        }
        // and the file decodes whole to that size
        const Rgba picture = decode_png(d);
        EXPECT_EQ(picture.width, static_cast<int>(c.width));
        EXPECT_EQ(picture.height, static_cast<int>(c.height));
    }
}

}  // namespace
