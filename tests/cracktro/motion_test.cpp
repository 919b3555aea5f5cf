// The panel's numbers, straight from the pure functions the GL passes draw with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include "cracktro/motion.h"
#include "cracktro/scroller_text.h"
#include "cracktro/state.h"

namespace {

using namespace kt;

constexpr float OUTSIDE_BEAT = 3.0f;  // long after the last beat

TEST(Beat, WindowBoundsAreStrict) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float beat;
        bool inside;
    } cases[] = {{0.0f, true},   {0.25f, true},    {0.4999f, true}, {0.5f, false},
                 {-0.5f, false}, {-0.4999f, true}, {30.0f, false},  {nan, false}};
    for (const Case& c : cases) EXPECT_EQ(in_beat_window(c.beat), c.inside) << c.beat;
}

TEST(TimeBase, FrameSteps) {
    struct Case {
        std::int32_t frame, last;
        float step;
    } cases[] = {
        {1234, 1234, 0.0f},  // two frames in the same millisecond: nothing moves
        {16, 0, 0.016f},     // the first frame: all the time since start-up
        {30016, 16, 30.0f},  // a modal dialog held the loop: the step is applied whole
        {std::numeric_limits<std::int32_t>::min() + 5, std::numeric_limits<std::int32_t>::max() - 4, 0.010f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(frame_step(c.frame, c.last), c.step) << c.frame << " " << c.last;
}

TEST(Cube, CornerColoursAtZeroAndOne) {
    const std::array<Rgba8, 8> at0 = {{{100, 127, 144, 255},
                                       {203, 127, 255, 255},
                                       {255, 45, 241, 255},
                                       {66, 100, 255, 255},
                                       {1, 54, 0, 255},
                                       {2, 108, 0, 255},
                                       {244, 100, 50, 255},
                                       {214, 100, 230, 255}}};
    const std::array<Rgba8, 8> at1 = {{{100, 254, 144, 255},
                                       {82, 243, 255, 255},
                                       {255, 45, 193, 255},
                                       {209, 100, 255, 255},
                                       {74, 103, 0, 255},
                                       {37, 206, 0, 255},
                                       {230, 114, 50, 255},
                                       {214, 100, 119, 255}}};
    const auto c0 = corner_colours(0);
    const auto c1 = corner_colours(1);
    for (int i = 0; i < CUBE_CORNERS; ++i) {
        EXPECT_EQ(c0[i], at0[i]) << "corner " << i << " at 0: " << int{c0[i].r} << "," << int{c0[i].g} << ","
                                 << int{c0[i].b};
        EXPECT_EQ(c1[i], at1[i]) << "corner " << i << " at 1: " << int{c1[i].r} << "," << int{c1[i].g} << ","
                                 << int{c1[i].b};
    }
}

TEST(Cube, CornerColoursStayInRangeOverALongRun) {
    // byte() truncates into 0..255; a formula that left the range would wrap and flash.
    for (float s = 0; s < 200; s += 0.0137f) {
        const auto c = corner_colours(s);
        EXPECT_GE(c[6].r, 184);  // 214 + 30 cos s
        EXPECT_LE(c[6].g, 200);  // 100 + 100 sin 3s
        EXPECT_GE(c[7].b, 110);  // 170 + 60 cos 10s
        EXPECT_LE(c[7].b, 230);
        for (const Rgba8& corner : c) ASSERT_EQ(corner.a, 255);
    }
}

TEST(Cube, FacesTakeTheirCornersColoursButOne) {
    // 24 vertices, four a face, each face's four corners on one plane.
    const int axis_of_face[6] = {1, 0, 1, 0, 2, 2};
    const float side_of_face[6] = {1, 1, -1, -1, -1, 1};
    int borrowed = 0;
    for (int f = 0; f < 6; ++f) {
        for (int v = 0; v < 4; ++v) {
            const CubeVertex& vertex = CUBE_VERTICES[static_cast<std::size_t>(4 * f + v)];
            const Vec3 p = CUBE_CORNER_POSITIONS[static_cast<std::size_t>(vertex.corner)];
            const float coords[3] = {p.x, p.y, p.z};
            EXPECT_EQ(coords[axis_of_face[f]], side_of_face[f]) << "face " << f << " vertex " << v;
            if (vertex.colour_of != vertex.corner) ++borrowed;
        }
    }
    // The one exception: the back face's third vertex, corner (-1,-1,-1), wears (-1,-1,1)'s colour.
    EXPECT_EQ(borrowed, 1);
    EXPECT_EQ(CUBE_VERTICES[18].corner, 7);
    EXPECT_EQ(CUBE_VERTICES[18].colour_of, 6);
}

TEST(Cube, FieldOfView) {
    struct Case {
        float s, beat;
        double fovy;
    } cases[] = {
        {0, OUTSIDE_BEAT, 65.0},
        {1, OUTSIDE_BEAT, 73.4147},
        {0, 0.0f, 72.5},           // right on a beat: 7.5 degrees wider
        {1, 0.0f, 80.9147},        //
        {0, 0.25f, 66.875},        // 30 x 0.25^2
        {0, 0.5f, 65.0},           // the zoom is off at exactly half a second
        {0, 0.4999f, 65.0000003},  // and fades to it
        {static_cast<float>(M_PI / 2), OUTSIDE_BEAT, 75.0},
        {static_cast<float>(-M_PI / 2), OUTSIDE_BEAT, 55.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(cube_fovy(c.s, c.beat), c.fovy, 1e-4) << c.s << " " << c.beat;
}

TEST(Cube, AspectIsTheRealQuotient) {
    EXPECT_DOUBLE_EQ(panel_aspect(400, 150), 400.0 / 150.0);
    EXPECT_DOUBLE_EQ(panel_aspect(295, 148), 295.0 / 148.0);
}

TEST(Cube, ShininessTruncates) {
    // pi/2 as a float lies just short of the sine's top, so 99.99... truncates to 99.
    struct Case {
        float s;
        int shininess;
    } cases[] = {{0, 70}, {1, 95}, {static_cast<float>(M_PI / 2), 99}, {-1, 44}, {static_cast<float>(-M_PI / 2), 40}};
    for (const Case& c : cases) EXPECT_EQ(cube_shininess(c.s), c.shininess) << c.s;
}

TEST(Cube, LightsAndRotation) {
    struct Case {
        float s;
        Vec4 light0, light1;
    } cases[] = {
        {0, {0, 0, 0, 1}, {0, 1.5f, 0, 1}},
        {static_cast<float>(M_PI / 4), {0, 0, 2, 1}, {2, static_cast<float>(1.5 * std::cos(3 * M_PI / 4)), 0, 1}},
        {1,
         {0, 0, static_cast<float>(2 * std::sin(2.0)), 1},
         {static_cast<float>(2 * std::sin(2.0)), static_cast<float>(1.5 * std::cos(3.0)), 0, 1}},
    };
    for (const Case& c : cases) {
        const Vec4 l0 = light0_position(c.s);
        const Vec4 l1 = light1_position(c.s);
        EXPECT_NEAR(l0.x, c.light0.x, 1e-6);
        EXPECT_NEAR(l0.y, c.light0.y, 1e-6);
        EXPECT_NEAR(l0.z, c.light0.z, 1e-6);
        EXPECT_EQ(l0.w, 1.0f) << "positional";
        EXPECT_NEAR(l1.x, c.light1.x, 1e-6);
        EXPECT_NEAR(l1.y, c.light1.y, 1e-6);
        EXPECT_NEAR(l1.z, c.light1.z, 1e-6);
        EXPECT_EQ(l1.w, 1.0f) << "positional";
    }
    const CubeRotation r0 = cube_rotation(0);
    EXPECT_EQ(r0.about_x + r0.about_y + r0.about_z, 0.0f);
    const CubeRotation r = cube_rotation(2);
    EXPECT_FLOAT_EQ(r.about_x, 2);
    EXPECT_FLOAT_EQ(r.about_y, 100);
    EXPECT_FLOAT_EQ(r.about_z, 300);
}

TEST(Logo, CopiesAndTheirHeights) {
    EXPECT_EQ(LOGO_COPY_ORDER, (std::array<int, 3>{1, 2, 0})) << "ghosts first, the logo over them";
    EXPECT_EQ(logo_alpha(1), 130);
    EXPECT_EQ(logo_alpha(2), 110);
    EXPECT_EQ(logo_alpha(0), 255);
    struct Case {
        float beat;
        float logo, ghost1, ghost2;
    } cases[] = {
        {0.0f, 0.15f, 0.024f, -0.074f},        {0.25f, -0.1125f, -0.1685f, -0.1965f},
        {0.45f, -0.1965f, -0.1965f, -0.1685f},  // the second ghost rises again
        {0.5f, -0.2f, -0.2f, -0.2f},            // and all three drop back at once
        {OUTSIDE_BEAT, -0.2f, -0.2f, -0.2f},   {0.7f, -0.2f, -0.2f, -0.2f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(logo_height(0, c.beat), c.logo, 1e-6) << c.beat;
        EXPECT_NEAR(logo_height(1, c.beat), c.ghost1, 1e-6) << c.beat;
        EXPECT_NEAR(logo_height(2, c.beat), c.ghost2, 1e-6) << c.beat;
    }
}

// A quad's edges in pixels: x from the panel's left edge, y from its bottom edge.
struct PixelBox {
    double left, right, bottom, top;
};
PixelBox in_pixels(const PanelQuad& q, int w, int h) {
    auto px = [](float u, int size) { return (static_cast<double>(u) + 1) / 2 * size; };
    return {px(q.left, w), px(q.right, w), px(q.bottom, h), px(q.top, h)};
}

TEST(Logo, QuadsAre128PixelsAboutTheirHeight) {
    // The size stays 128 x 128 pixels on any panel; the centre moves with the copy's height.
    struct Case {
        int w, h, copy;
        float beat;
    } cases[] = {
        {295, 148, 0, OUTSIDE_BEAT}, {295, 148, 1, 0.0f}, {295, 148, 2, 0.25f},
        {400, 150, 0, 0.0f},         {100, 60, 1, 0.45f},  // smaller than the logo: cut at the edges
    };
    for (const Case& c : cases) {
        const PixelBox b = in_pixels(logo_quad(c.copy, c.beat, c.w, c.h), c.w, c.h);
        const double centre_y = (static_cast<double>(logo_height(c.copy, c.beat)) + 1) / 2 * c.h;
        EXPECT_NEAR(b.right - b.left, 128, 1e-3) << c.w << "x" << c.h << " copy " << c.copy;
        EXPECT_NEAR(b.top - b.bottom, 128, 1e-3) << c.w << "x" << c.h << " copy " << c.copy;
        EXPECT_NEAR((b.left + b.right) / 2, c.w / 2.0, 1e-3) << c.w << "x" << c.h << " copy " << c.copy;
        EXPECT_NEAR((b.bottom + b.top) / 2, centre_y, 1e-3) << c.w << "x" << c.h << " copy " << c.copy;
    }
}

TEST(Scroller, TextIsTheStoredBytes) {
    const auto text = scroller_text();
    EXPECT_EQ(text.size(), 1049u);
    EXPECT_EQ(text.back(), 0) << "the closing zero is a glyph too";
    EXPECT_EQ(std::count(text.begin(), text.end() - 1, 0), 0);
    const std::string s(reinterpret_cast<const char*>(text.data()), text.size() - 1);
    EXPECT_EQ(s.substr(0, 42), "DUD KT271 C'est Merveilleux\x99 Pr\xE9sente:    ");
    EXPECT_EQ(s.substr(s.size() - 39), "Allez le voici : je me termine moi m\xEAme");
    // Spaces between pieces: 4, 6, 7, 7, 6, 8, 8, 4, 7, 5; inside a piece, single spaces.
    std::vector<std::size_t> runs;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t j = s.find_first_not_of(' ', i);
        if (j == std::string::npos) j = s.size();
        if (j - i > 1) runs.push_back(j - i);
        i = j == i ? j + 1 : j;
    }
    EXPECT_EQ(runs, (std::vector<std::size_t>{4, 6, 7, 7, 6, 8, 8, 4, 7, 5}));
    // Only three bytes from 0x80 up: the trade mark sign, e acute and e circumflex.
    std::set<int> high;
    for (std::uint8_t b : text)
        if (b >= 0x80) high.insert(b);
    EXPECT_EQ(high, (std::set<int>{0x99, 0xE9, 0xEA}));
}

TEST(Scroller, GlyphTable) {
    struct Case {
        std::uint8_t byte;
        int column;
    } cases[] = {
        {'a', 0},   {'b', 9},   {'z', 225},  {'A', 234},  {'Z', 459},  {'0', 810},  {'9', 891},
        {'(', 469}, {')', 478}, {'/', 557},  {'\'', 602}, {':', 612},  {',', 630},  {'?', 639},
        {'!', 648}, {'.', 656}, {0xE9, 666}, {0xE0, 675}, {0xE8, 684}, {0xF9, 693}, {0xEA, 701},
        {'%', 738}, {'&', 764}, {0x99, 901}, {' ', 942},  {0, 942},    {'-', 942},  {'@', 942},
        {'[', 942}, {'`', 942}, {'{', 942},  {0x80, 942}, {0xE1, 942}, {0xFF, 942}, {'"', 942},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glyph_column(c.byte), c.column) << "byte " << int{c.byte};
        EXPECT_EQ(glyph_offset(c.byte), static_cast<float>(c.column) / 1024) << "byte " << int{c.byte};
    }
    // Every glyph's cell lies inside the strip.
    for (int b = 0; b < 256; ++b) EXPECT_LE(glyph_column(static_cast<std::uint8_t>(b)) + GLYPH_WIDTH, 1024);
}

TEST(Scroller, GlyphTableOfTheText) {
    Cracktro panel;
    build_glyph_table(panel);
    ASSERT_EQ(panel.glyph_count, 1049u);
    const auto text = scroller_text();
    for (std::uint32_t i = 0; i < panel.glyph_count; ++i) ASSERT_EQ(panel.glyph_offsets[i], glyph_offset(text[i])) << i;
    EXPECT_EQ(panel.glyph_offsets[0], 261.0f / 1024) << "D";
    EXPECT_EQ(panel.glyph_offsets[27], 901.0f / 1024) << "the trade mark sign";
    EXPECT_EQ(panel.glyph_offsets[1048], 942.0f / 1024) << "the closing zero shows the blank";
}

TEST(Scroller, AdvanceAndWrapOnA400PixelPanel) {
    constexpr std::uint32_t COUNT = 1049;
    const float end = 1049 + 400.0f / 9;  // 1093.444...
    struct Case {
        float pos, step, after;
    } cases[] = {
        {0, 0, 0},           // a zero step leaves it
        {0, 0.016f, 0.16f},  // 10 glyphs a second
        {0, 30, 300},        // a long step is applied whole
        {1000, 9, 1090},     //
        {1093, 0.04f, 1093.4f},
        {1093, 0.05f, 0},  // past the end: back to the right edge
        {1000, 30, 0},     // a long step may wrap too
    };
    for (const Case& c : cases)
        EXPECT_NEAR(advanced_scroll_pos(c.pos, c.step, COUNT, 400), c.after, 1e-3) << c.pos << " + " << c.step;
    // Exactly at the end it stays; just beyond it wraps.
    EXPECT_EQ(advanced_scroll_pos(end, 0, COUNT, 400), end);
    EXPECT_EQ(advanced_scroll_pos(std::nextafter(end, 2000.0f), 0, COUNT, 400), 0.0f);
}

TEST(Scroller, DrawnGlyphRange) {
    struct Case {
        float pos;
        int width;
        std::int32_t lowest, first;
    } cases[] = {
        {0, 400, -45, 0},            // only glyph 0 can be drawn, on the right edge
        {100.7f, 400, 55, 100},      // first - 44 - 1: 46 glyphs
        {1093.4f, 400, 1048, 1093},  // the last glyph, 1048, just past the left edge
        {50, 295, 17, 50},           // 295 / 9 = 32
        {50, 9, 48, 50},
    };
    for (const Case& c : cases) {
        const GlyphRange r = drawn_glyphs(c.pos, c.width);
        EXPECT_EQ(r.lowest, c.lowest) << c.pos << " on " << c.width;
        EXPECT_EQ(r.first, c.first) << c.pos << " on " << c.width;
    }
}

TEST(Scroller, StretchBounds) {
    // Outside a beat, 0.6 to 1.4 along the text; on a beat up to 2.525.
    float low = 10, high = 0;
    for (std::uint32_t k = 0; k < 1049; ++k) {
        for (float pos : {0.0f, 0.37f, 512.5f}) {
            const float h = glyph_stretch(k, pos, OUTSIDE_BEAT);
            low = std::min(low, h);
            high = std::max(high, h);
        }
    }
    EXPECT_NEAR(low, 0.6f, 1e-3);
    EXPECT_NEAR(high, 1.4f, 1e-3);
    EXPECT_GE(low, 0.6f - 1e-6f);
    EXPECT_LE(high, 1.4f + 1e-6f);
    // A glyph 1.5 pi + 2 pi n past the edge is at its highest: the beat adds 1.125 on top.
    const float peak = static_cast<float>(M_PI / 2);
    EXPECT_NEAR(glyph_stretch(2, 2 - peak, 0.0f), 2.525f, 1e-5);
    EXPECT_NEAR(glyph_stretch(2, 2 - peak, 0.25f), 1.4f + 4.5f * 0.0625f, 1e-5);
    EXPECT_NEAR(glyph_stretch(2, 2 - peak, 0.5f), 1.4f, 1e-5);
    EXPECT_NEAR(glyph_stretch(2, 2, OUTSIDE_BEAT), 1.0f, 1e-6);
}

TEST(Scroller, GlyphCentresStandStillOnTheWave) {
    // Glyph k is centred 9 (k - pos) pixels right of the right edge and a quarter of the
    // panel plus 16 sin(0.1 (k - pos)) pixels above the bottom.
    struct Case {
        std::uint32_t k;
        float pos;
        double x, y;
    } cases[] = {
        {0, 0, 400, 37.5},
        {10, 20, 310, 37.5 - 16 * std::sin(1.0)},
        {40, 44.4444f, 360.0, 37.5 - 16 * std::sin(0.444444)},
    };
    for (const Case& c : cases) {
        const PanelPoint p = glyph_centre(c.k, c.pos, 400, 150);
        EXPECT_NEAR(p.x, c.x, 1e-3) << c.k;
        EXPECT_NEAR(p.y, c.y, 1e-3) << c.k;
    }
    // The wave depends only on the place on the panel, not on which glyph stands there.
    EXPECT_FLOAT_EQ(glyph_wave(5, 2.5f), glyph_wave(105, 102.5f));
    EXPECT_FLOAT_EQ(glyph_stretch(5, 2.5f, OUTSIDE_BEAT), glyph_stretch(105, 102.5f, OUTSIDE_BEAT));
}

TEST(Scroller, GlyphQuadsAreNinePixelsAcrossAndStretchAboutTheWave) {
    // Each quad is centred where glyph_centre puts the glyph, 9 pixels wide and 32 x stretch
    // high, on both panel sizes, with and without a beat, near the end of the text too.
    struct Case {
        std::uint32_t k;
        float pos, beat;
        int w, h;
    } cases[] = {
        {0, 0, OUTSIDE_BEAT, 400, 150},          {10, 20, 0.0f, 400, 150},
        {40, 44.4444f, 0.3f, 400, 150},          {300, 317.25f, 0.1f, 295, 148},
        {1048, 1070.5f, OUTSIDE_BEAT, 295, 148},
    };
    for (const Case& c : cases) {
        const PixelBox b = in_pixels(glyph_quad(c.k, c.pos, c.beat, c.w, c.h), c.w, c.h);
        const PanelPoint centre = glyph_centre(c.k, c.pos, c.w, c.h);
        const double tall = 32.0 * glyph_stretch(c.k, c.pos, c.beat);
        EXPECT_NEAR((b.left + b.right) / 2, centre.x, 2e-3) << c.k;
        EXPECT_NEAR((b.bottom + b.top) / 2, centre.y, 2e-3) << c.k;
        EXPECT_NEAR(b.right - b.left, 9, 1e-3) << c.k;
        EXPECT_NEAR(b.top - b.bottom, tall, 1e-3) << c.k;
    }
}

}  // namespace
