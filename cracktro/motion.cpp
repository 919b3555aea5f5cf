#include "cracktro/motion.h"

#include <cmath>

namespace kt {

namespace {

// A sine or cosine mapped from -1..1 to 0..1.
double unit(double x) { return (x + 1) / 2; }

// Truncated toward zero into a byte; every colour below stays within 0..255.
std::uint8_t byte(double x) { return static_cast<std::uint8_t>(static_cast<int>(x)); }

// How strong a beat still is: 0.25 right on it, 0 half a second later.
double beat_strength(float beat) {
    double left = 0.5 - std::fabs(static_cast<double>(beat));
    return left * left;
}

}  // namespace

bool in_beat_window(float beat) { return beat > -0.5f && beat < 0.5f; }

float frame_step(std::int32_t frame_clock, std::int32_t last_clock) {
    auto ticks =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(frame_clock) - static_cast<std::uint32_t>(last_clock));
    return static_cast<float>(ticks) / 1000.0f;
}

std::array<Rgba8, CUBE_CORNERS> corner_colours(float s) {
    const double t = s;
    return {{
        {100, byte(255 * unit(std::sin(1.5 * t))), 144, 255},
        {byte(255 * unit(std::sin(t + 2.5))), byte(255 * unit(std::sin(2 * t))), 255, 255},
        {255, 45, byte(242 * unit(std::sin(t + 1.5))), 255},
        {byte(255 * unit(std::sin(1.2 * t - 0.5))), 100, 255, 255},
        {byte(255 * unit(std::cos(t - 3))), byte(108 * unit(std::sin(2 * t))), 0, 255},
        {byte(255 * unit(std::sin(t + 4.5))), byte(216 * unit(std::sin(2 * t))), 0, 255},
        {byte(214 + 30 * std::cos(t)), byte(100 + 100 * std::sin(3 * t)), 50, 255},
        {214, 100, byte(170 + 60 * std::cos(10 * t)), 255},
    }};
}

// Faces y = +1, x = +1, y = -1, x = -1, z = -1, z = +1. The third vertex of the back face
// (z = -1) stands on corner 7 but wears corner 6's colour.
const std::array<CubeVertex, 24> CUBE_VERTICES = {{
    {0, 0}, {1, 1}, {2, 2}, {3, 3},  // y = +1
    {4, 4}, {5, 5}, {1, 1}, {0, 0},  // x = +1
    {6, 6}, {7, 7}, {5, 5}, {4, 4},  // y = -1
    {3, 3}, {2, 2}, {7, 7}, {6, 6},  // x = -1
    {1, 1}, {5, 5}, {7, 6}, {2, 2},  // z = -1
    {4, 4}, {0, 0}, {3, 3}, {6, 6},  // z = +1
}};

double cube_fovy(float s, float beat) {
    double fovy = 65 + 10 * std::sin(static_cast<double>(s));
    if (in_beat_window(beat)) {
        double left = 0.5 - static_cast<double>(beat);
        fovy += 30 * left * left;
    }
    return fovy;
}

double panel_aspect(int width, int height) { return static_cast<double>(width) / static_cast<double>(height); }

int cube_shininess(float s) { return static_cast<int>(70 + 30 * std::sin(static_cast<double>(s))); }

Vec4 light0_position(float s) {
    auto p = static_cast<float>(2 * std::sin(2 * static_cast<double>(s)));
    return {0, 0, p, 1};
}

Vec4 light1_position(float s) {
    auto p = static_cast<float>(2 * std::sin(2 * static_cast<double>(s)));
    return {p, static_cast<float>(1.5 * std::cos(3 * static_cast<double>(s))), 0, 1};
}

CubeRotation cube_rotation(float s) { return {s, 50 * s, 150 * s}; }

std::uint8_t logo_alpha(int copy) {
    // The logo is opaque; the ghosts start at 130 and fade by 20 each.
    return copy == 0 ? 255 : static_cast<std::uint8_t>(150 - 20 * copy);
}

float logo_height(int copy, float beat) {
    if (!in_beat_window(beat)) return -0.2f;
    double lift = 0.5 - std::fabs(static_cast<double>(beat)) - 0.1 * copy;
    return static_cast<float>(lift * lift * 1.4 - 0.2);
}

PanelQuad logo_quad(int copy, float beat, int panel_width, int panel_height) {
    const float half_w = static_cast<float>(LOGO_PIXELS) / static_cast<float>(panel_width);
    const float half_h = static_cast<float>(LOGO_PIXELS) / static_cast<float>(panel_height);
    const float y = logo_height(copy, beat);
    return {-half_w, half_w, y - half_h, y + half_h};
}

int glyph_column(std::uint8_t byte) {
    if (byte >= 'a' && byte <= 'z') return 9 * (byte - 'a');
    if (byte >= 'A' && byte <= 'Z') return 234 + 9 * (byte - 'A');
    if (byte >= '0' && byte <= '9') return 810 + 9 * (byte - '0');
    // The strip is not evenly spaced outside the three runs: the columns are as drawn.
    switch (byte) {
        case '(':
            return 469;
        case ')':
            return 478;
        case '/':
            return 557;
        case '\'':
            return 602;
        case ':':
            return 612;
        case ',':
            return 630;
        case '?':
            return 639;
        case '!':
            return 648;
        case '.':
            return 656;
        case 0xE9:
            return 666;  // é
        case 0xE0:
            return 675;  // à
        case 0xE8:
            return 684;  // è
        case 0xF9:
            return 693;  // ù
        case 0xEA:
            return 701;  // ê
        case '%':
            return 738;
        case '&':
            return 764;
        case 0x99:
            return 901;  // ™
        default:
            return BLANK_GLYPH_COLUMN;
    }
}

float glyph_offset(std::uint8_t byte) {
    return static_cast<float>(glyph_column(byte)) / static_cast<float>(FONT_STRIP_WIDTH);
}

float advanced_scroll_pos(float scroll_pos, float step, std::uint32_t glyph_count, int panel_width) {
    float pos = scroll_pos + SCROLL_SPEED * step;
    // Past this the last glyph has left the panel on the left: start again at the right edge.
    float end = static_cast<float>(glyph_count) + static_cast<float>(panel_width) / static_cast<float>(GLYPH_WIDTH);
    return pos > end ? 0.0f : pos;
}

GlyphRange drawn_glyphs(float scroll_pos, int panel_width) {
    auto first = static_cast<std::int32_t>(scroll_pos);
    return {first - panel_width / GLYPH_WIDTH - 1, first};
}

namespace {
// How far glyph k is from the panel's right edge, in glyphs.
float glyphs_from_right_edge(std::uint32_t k, float scroll_pos) { return static_cast<float>(k) - scroll_pos; }
}  // namespace

float glyph_wave(std::uint32_t k, float scroll_pos) {
    return static_cast<float>(std::sin(0.1 * static_cast<double>(glyphs_from_right_edge(k, scroll_pos))));
}

float glyph_stretch(std::uint32_t k, float scroll_pos, float beat) {
    double h = 1 + 0.4 * std::sin(static_cast<double>(glyphs_from_right_edge(k, scroll_pos)));
    if (in_beat_window(beat)) h += 4.5 * beat_strength(beat);
    return static_cast<float>(h);
}

PanelPoint glyph_centre(std::uint32_t k, float scroll_pos, int panel_width, int panel_height) {
    double along = glyphs_from_right_edge(k, scroll_pos);
    return {panel_width + GLYPH_WIDTH * along,
            panel_height / 4.0 + GLYPH_HEIGHT / 2.0 * static_cast<double>(glyph_wave(k, scroll_pos))};
}

PanelQuad glyph_quad(std::uint32_t k, float scroll_pos, float beat, int panel_width, int panel_height) {
    // One unit across is half a glyph (4.5 pixels), one unit up half a glyph's height.
    const float unit_x = static_cast<float>(GLYPH_WIDTH) / static_cast<float>(panel_width);
    const float unit_y = static_cast<float>(GLYPH_HEIGHT) / static_cast<float>(panel_height);
    const float centre_x = 1 + unit_x * (2 * glyphs_from_right_edge(k, scroll_pos));
    const float centre_y = -0.5f + unit_y * glyph_wave(k, scroll_pos);
    const float half_h = unit_y * glyph_stretch(k, scroll_pos, beat);
    return {centre_x - unit_x, centre_x + unit_x, centre_y - half_h, centre_y + half_h};
}

}  // namespace kt
