// The panel drawn by real Mesa (OSMesa with llvmpipe, no display) at fixed times and beats:
// where its parts land, what the textures hold, and two whole frames against golden pictures.
#include <GL/gl.h>
#include <GL/glext.h>
#include <SOIL/SOIL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "cracktro/beat.h"
#include "cracktro/motion.h"
#include "cracktro/scene.h"
#include "cracktro/scroller_text.h"
#include "cracktro/state.h"
#include "resources/resources.h"
#include "tests/cracktro/golden.h"
#include "tests/cracktro/offscreen.h"

namespace {

using namespace kt;
using kttest::Frame;
using kttest::Offscreen;
using kttest::Rgb;

constexpr float OUTSIDE_BEAT = 3.0f;
constexpr Rgb GREY{42, 42, 42};
constexpr Rgb BLACK{0, 0, 0};

// The preview's panel: the main dialog's panel area measured with the dialog font.
constexpr int WIDTH = 295;
constexpr int HEIGHT = 148;

void set_scene(Cracktro& panel, int w, int h, float s, float pos, float beat) {
    panel.panel_width = w;
    panel.panel_height = h;
    panel.scene_time = s;
    panel.scroll_pos = pos;
    beat_timer.store(beat);
}

void clear_black() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Lit pixels: anything but the colour the test cleared to.
struct Box {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};
Box lit_box(const Frame& f, Rgb background) {
    Box b;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            if (f.at(x, y) == background) continue;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
        }
    }
    return b;
}

class Render : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl.ok()) << "no OSMesa context";
        build_glyph_table(panel);
    }
    Offscreen gl{WIDTH, HEIGHT};
    // The panel's state as its window would own it; the textures wait for init_cracktro.
    Cracktro panel;
};

TEST_F(Render, TexturesAreStoredAsPlainRgba) {
    init_cracktro(panel);
    EXPECT_EQ(beat_timer.load(), 0.0f);
    EXPECT_EQ(panel.glyph_count, 1049u);
    struct Case {
        const char* what;
        std::uint32_t texture;
        int width, height;
    } cases[] = {
        {"font strip", panel.font_texture, 1024, 32},
        {"logo", panel.logo_texture, 128, 128},
    };
    EXPECT_NE(panel.font_texture, panel.logo_texture);
    for (const Case& c : cases) {
        ASSERT_NE(c.texture, 0u) << c.what;
        glBindTexture(GL_TEXTURE_2D, c.texture);
        GLint w = 0, h = 0, compressed = 0, format = 0, next_level = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &next_level);
        EXPECT_EQ(w, c.width) << c.what;
        EXPECT_EQ(h, c.height) << c.what;
        EXPECT_EQ(compressed, GL_FALSE) << c.what;
        EXPECT_EQ(format, GL_RGBA8) << c.what;
        EXPECT_EQ(next_level, 0) << c.what << ": one level, as SOIL made it";
    }
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

// What SOIL makes of the panel's pictures, left as it made them.
std::uint32_t soil_texture(std::span<const std::uint8_t> picture, unsigned flags) {
    return SOIL_load_OGL_texture_from_memory(picture.data(), static_cast<int>(picture.size()), SOIL_LOAD_AUTO,
                                             SOIL_CREATE_NEW_ID, flags);
}

struct TextureState {
    GLint format, compressed, min_filter, mag_filter, wrap_s, wrap_t, max_level;
    bool operator==(const TextureState&) const = default;
};
TextureState texture_state(std::uint32_t texture) {
    TextureState t{};
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &t.format);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &t.compressed);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &t.min_filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &t.mag_filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &t.wrap_s);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t.wrap_t);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &t.max_level);
    return t;
}

// The panel stores SOIL's compressed textures uncompressed only to draw faster: every frame
// must come out the same to the last bit, over many times, positions and beats.
TEST_F(Render, UncompressedTexturesDrawTheSameFramesAsCompressed) {
    const std::uint32_t font = soil_texture(find_resource(RESOURCE_FONT_STRIP), FONT_TEXTURE_FLAGS);
    const std::uint32_t logo = soil_texture(find_resource(RESOURCE_LOGO), LOGO_TEXTURE_FLAGS);
    ASSERT_NE(font, 0u);
    ASSERT_NE(logo, 0u);
    panel.font_texture = font;
    panel.logo_texture = logo;
    const TextureState font_before = texture_state(font);
    const TextureState logo_before = texture_state(logo);
    ASSERT_EQ(font_before.compressed, GL_TRUE);
    ASSERT_EQ(logo_before.compressed, GL_TRUE);

    constexpr int FRAMES = 120;
    auto draw = [&](int i) {
        // Uneven steps, so that glyphs and copies stand at ever other fractions of a pixel.
        set_scene(panel, WIDTH, HEIGHT, 0.37f * static_cast<float>(i), 20 + 1.37f * static_cast<float>(i),
                  i % 3 == 0 ? OUTSIDE_BEAT : 0.043f * static_cast<float>(i % 12));
        draw_cracktro_scene(panel);
        return gl.read();
    };
    std::vector<Frame> compressed;
    for (int i = 0; i < FRAMES; ++i) compressed.push_back(draw(i));

    store_uncompressed(font);
    store_uncompressed(logo);
    for (auto [texture, before] : {std::pair{font, font_before}, {logo, logo_before}}) {
        TextureState expected = before;
        expected.format = GL_RGBA8;
        expected.compressed = GL_FALSE;
        EXPECT_EQ(texture_state(texture), expected) << "texture " << texture;
    }
    for (int i = 0; i < FRAMES; ++i)
        ASSERT_EQ(draw(i).rgb, compressed[static_cast<std::size_t>(i)].rgb) << "frame " << i;
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

// The font strip leaves its cells' edge columns empty, so that filtering never shows a
// sliver of the next glyph; SOIL's compression must keep them empty too.
TEST_F(Render, FontTextureKeepsTheCellEdgesClear) {
    init_cracktro(panel);
    glBindTexture(GL_TEXTURE_2D, panel.font_texture);
    std::vector<std::uint8_t> texels(4 * FONT_STRIP_WIDTH * 32);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    for (int byte = 0; byte < 256; ++byte) {
        const int left = static_cast<int>(glyph_offset(static_cast<std::uint8_t>(byte)) * FONT_STRIP_WIDTH);
        for (int x : {left, left + GLYPH_WIDTH - 1})
            for (int y = 0; y < 32; ++y)
                ASSERT_EQ(texels[4 * static_cast<std::size_t>(y * FONT_STRIP_WIDTH + x) + 3], 0)
                    << "byte " << byte << ", column " << x << ", row " << y;
    }
}

TEST_F(Render, PicturesThatDoNotLoadGiveTextureZero) {
    const std::uint8_t not_a_picture[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
    EXPECT_EQ(load_texture(not_a_picture, FONT_TEXTURE_FLAGS), 0u);
    EXPECT_EQ(load_texture({}, LOGO_TEXTURE_FLAGS), 0u);
}

TEST_F(Render, ClearGreyInTheCorners) {
    init_cracktro(panel);
    set_scene(panel, WIDTH, HEIGHT, 0, 0, OUTSIDE_BEAT);
    draw_cracktro_scene(panel);
    const Frame f = gl.read();
    for (auto [x, y] : {std::pair{0, 0}, {WIDTH - 1, 0}, {0, HEIGHT - 1}, {WIDTH - 1, HEIGHT - 1}})
        EXPECT_EQ(f.at(x, y), GREY) << x << "," << y;
}

// Where the camera puts a point of the world: the same perspective and look-at as GLU's,
// computed here on their own. Returns x from the left, y from the top, in pixels.
std::array<double, 2> project(std::array<double, 3> p, double fovy, int w, int h) {
    const std::array<double, 3> eye = {1, 2, 1.5};
    std::array<double, 3> f = {-eye[0], -eye[1], -eye[2]};
    const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (double& v : f) v /= fl;
    const std::array<double, 3> up = {0, 0, 1};
    auto cross = [](std::array<double, 3> a, std::array<double, 3> b) {
        return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    std::array<double, 3> side = cross(f, up);
    const double sl = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
    for (double& v : side) v /= sl;
    const std::array<double, 3> u = cross(side, f);
    const std::array<double, 3> d = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
    const double cx = side[0] * d[0] + side[1] * d[1] + side[2] * d[2];
    const double cy = u[0] * d[0] + u[1] * d[1] + u[2] * d[2];
    const double depth = f[0] * d[0] + f[1] * d[1] + f[2] * d[2];
    const double focal = 1 / std::tan(fovy * M_PI / 360);
    const double aspect = static_cast<double>(w) / h;
    const double nx = focal / aspect * cx / depth;
    const double ny = focal * cy / depth;
    return {(nx + 1) / 2 * w, (1 - ny) / 2 * h};
}

TEST_F(Render, CubeWhereTheCameraPutsIt) {
    // At scene time 0 the cube has not turned; a beat widens the view and the cube shrinks.
    for (float beat : {OUTSIDE_BEAT, 0.0f}) {
        set_scene(panel, WIDTH, HEIGHT, 0, 0, beat);
        draw_cube(panel, 0);
        const Frame f = gl.read();
        double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
        for (const Vec3& c : CUBE_CORNER_POSITIONS) {
            auto [x, y] = project({c.x, c.y, c.z}, cube_fovy(0, beat), WIDTH, HEIGHT);
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        const Box lit = lit_box(f, GREY);
        ASSERT_FALSE(lit.empty()) << "beat " << beat;
        // Pixels are lit where their centres fall inside the cube's outline, as far as the
        // panel reaches: the cube's nearest corner hangs below the bottom edge.
        EXPECT_NEAR(lit.left, std::max(left, 0.0), 1.0) << "beat " << beat;
        EXPECT_NEAR(lit.right + 1, std::min(right, double{WIDTH}), 1.0) << "beat " << beat;
        EXPECT_NEAR(lit.top, std::max(top, 0.0), 1.0) << "beat " << beat;
        EXPECT_NEAR(lit.bottom + 1, std::min(bottom, double{HEIGHT}), 1.0) << "beat " << beat;
        EXPECT_NE(f.at(WIDTH / 2, HEIGHT / 2), GREY) << "the cube sits where the camera looks";
    }
}

TEST_F(Render, CubeColoursFollowTheCorners) {
    // Two times with different corner colours give different pictures; the same time, the same.
    set_scene(panel, WIDTH, HEIGHT, 0, 0, OUTSIDE_BEAT);
    draw_cube(panel, 0);
    const Frame a = gl.read();
    draw_cube(panel, 0);
    const Frame again = gl.read();
    draw_cube(panel, 1);
    const Frame b = gl.read();
    EXPECT_EQ(a.rgb, again.rgb);
    EXPECT_NE(a.rgb, b.rgb);
}

// Rows from the top of the highest and lowest lit pixels of the logo pass alone.
Box logo_rows(Offscreen& gl, Cracktro& panel, float beat) {
    set_scene(panel, WIDTH, HEIGHT, 0, 0, beat);
    clear_black();
    enter_2d();
    draw_logo(panel);
    return lit_box(gl.read(), BLACK);
}

TEST_F(Render, LogoRisesOnABeat) {
    init_cracktro(panel);
    const Box rest = logo_rows(gl, panel, OUTSIDE_BEAT);
    ASSERT_FALSE(rest.empty());
    // At rest the copies lie on each other, centred a tenth of the panel below its middle.
    EXPECT_NEAR((rest.left + rest.right + 1) / 2.0, WIDTH / 2.0, 2.0);
    EXPECT_LE(rest.bottom - rest.top + 1, LOGO_PIXELS);
    EXPECT_GE(rest.top, HEIGHT * 0.6 - 64 - 1) << "no copy above the logo's own place";
    // On a beat the logo (the highest copy) is up by (0.15 + 0.2) / 2 of the panel, the
    // second ghost (the lowest) by (-0.074 + 0.2) / 2.
    const Box beat = logo_rows(gl, panel, 0);
    EXPECT_NEAR(rest.top - beat.top, 0.175 * HEIGHT, 1.0);
    EXPECT_NEAR(rest.bottom - beat.bottom, 0.063 * HEIGHT, 1.0);
    // Half a second on, all three are back at rest.
    const Box after = logo_rows(gl, panel, 0.5f);
    EXPECT_EQ(after.top, rest.top);
    EXPECT_EQ(after.bottom, rest.bottom);
}

// The scroller pass alone with no font texture: every drawn glyph is a plain white quad,
// 9 pixels wide and 32 h high about its centre.
Frame plain_glyphs(Offscreen& gl, int w, int h, float pos, float beat) {
    Cracktro panel;
    build_glyph_table(panel);
    set_scene(panel, w, h, 0, pos, beat);
    clear_black();
    enter_2d();
    draw_scroller(panel);
    return gl.read();
}

// The lit run of a column through row `row` (from the top): its first and last rows.
std::array<int, 2> run_through(const Frame& f, int x, int row) {
    int a = row, b = row;
    while (a > 0 && f.at(x, a - 1) != BLACK) --a;
    while (b + 1 < f.height && f.at(x, b + 1) != BLACK) ++b;
    return {a, b};
}

TEST_F(Render, GlyphsStandWhereTheirCentresMust) {
    for (float beat : {OUTSIDE_BEAT, 0.0f, 0.3f}) {
        const float pos = 100.25f;
        const Frame f = plain_glyphs(gl, WIDTH, HEIGHT, pos, beat);
        const GlyphRange drawn = drawn_glyphs(pos, WIDTH);
        int checked = 0;
        for (std::int32_t k = std::max(drawn.lowest, 0); k <= drawn.first; ++k) {
            const auto uk = static_cast<std::uint32_t>(k);
            const PanelPoint c = glyph_centre(uk, pos, WIDTH, HEIGHT);
            const int x = static_cast<int>(std::floor(c.x));
            const int row = static_cast<int>(std::floor(HEIGHT - c.y));
            if (!f.in(x, row)) continue;
            ASSERT_NE(f.at(x, row), BLACK) << "glyph " << k << " beat " << beat;
            const auto [top, bottom] = run_through(f, x, row);
            // A stretched glyph may reach below the panel's bottom edge and be cut there.
            const double half = GLYPH_HEIGHT * glyph_stretch(uk, pos, beat) / 2;
            EXPECT_NEAR(top, std::max(HEIGHT - c.y - half, 0.0), 1.0) << "glyph " << k << " beat " << beat;
            EXPECT_NEAR(bottom + 1, std::min(HEIGHT - c.y + half, double{HEIGHT}), 1.0)
                << "glyph " << k << " beat " << beat;
            ++checked;
        }
        EXPECT_EQ(checked, WIDTH / GLYPH_WIDTH + 1) << "every glyph whose centre is on the panel";
    }
}

TEST_F(Render, AtTheStartOnlyTheFirstGlyphShowsItsLeftHalf) {
    const Frame f = plain_glyphs(gl, WIDTH, HEIGHT, 0, OUTSIDE_BEAT);
    const Box lit = lit_box(f, BLACK);
    EXPECT_EQ(lit.right, WIDTH - 1);
    EXPECT_NEAR(lit.left, WIDTH - 4.5, 1.0);
    EXPECT_NEAR(lit.bottom + 1 - lit.top, GLYPH_HEIGHT, 1.0);
}

TEST_F(Render, ScrollerOnA400PixelPanel) {
    Offscreen wide(400, 150);
    ASSERT_TRUE(wide.ok());
    // The text's last glyphs leave on the left: with scroll_pos 1090, glyphs 1045 to 1090
    // are drawn, and only 1045 to 1048 exist; the zero's blank is glyph 1048.
    const Frame f = plain_glyphs(wide, 400, 150, 1090, OUTSIDE_BEAT);
    const Box lit = lit_box(f, BLACK);
    EXPECT_EQ(lit.left, 0);
    EXPECT_NEAR(lit.right + 1, 400 + 9 * (1048 - 1090) + 4.5, 1.0);
    // Once the scroll position has wrapped, the text comes in again at the right edge.
    set_scene(panel, 400, 150, 0, 1093.4f, OUTSIDE_BEAT);
    advance_cracktro(panel, 0.1f);
    EXPECT_EQ(panel.scroll_pos, 0.0f);
}

TEST_F(Render, FramesFollowTheClock) {
    init_cracktro(panel);
    set_scene(panel, WIDTH, HEIGHT, 0, 0, 0);
    // The first frame's step is all the time since start-up.
    draw_cracktro_frame(panel, 1500);
    EXPECT_FLOAT_EQ(panel.scene_time, 1.5f);
    EXPECT_FLOAT_EQ(panel.scroll_pos, 15.0f);
    EXPECT_FLOAT_EQ(beat_timer.load(), 1.5f);
    EXPECT_EQ(panel.last_clock, 1500);
    const Frame first = gl.read();
    // A second frame in the same millisecond moves nothing and draws the same picture.
    draw_cracktro_frame(panel, 1500);
    EXPECT_FLOAT_EQ(panel.scene_time, 1.5f);
    EXPECT_FLOAT_EQ(panel.scroll_pos, 15.0f);
    EXPECT_EQ(gl.read().rgb, first.rgb);
    // Thirty seconds in one step are applied whole.
    draw_cracktro_frame(panel, 31500);
    EXPECT_FLOAT_EQ(panel.scene_time, 31.5f);
    EXPECT_FLOAT_EQ(panel.scroll_pos, 315.0f);
    EXPECT_FLOAT_EQ(beat_timer.load(), 31.5f);
}

TEST_F(Render, WholeFramesMatchTheirGoldenPictures) {
    init_cracktro(panel);
    struct Case {
        const char* name;
        float s, pos, beat;
    } cases[] = {
        {"panel_rest", 2.0f, 26.0f, OUTSIDE_BEAT},
        {"panel_beat", 2.0f, 26.0f, 0.1f},
        {"panel_later", 47.3f, 512.6f, 0.35f},
    };
    for (const Case& c : cases) {
        set_scene(panel, WIDTH, HEIGHT, c.s, c.pos, c.beat);
        draw_cracktro_scene(panel);
        EXPECT_EQ(kttest::compare_with_golden(gl.read(), c.name), "");
    }
}

}  // namespace
