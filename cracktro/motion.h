// Every number the panel draws with, as pure functions of the scene time, the scroll
// position and the beat timer. The GL passes only issue calls with these values, so the
// motion can be checked without a GL context.
//
// Units: scene time and frame steps in seconds; angles of rotation and the field of view in
// degrees; positions of the 2D passes in panel units, where both axes run from -1 to 1.
#pragma once

#include <array>
#include <cstdint>

namespace kt {

// --- The beat -----------------------------------------------------------------------------

// Every beat effect applies while the beat timer is strictly between -0.5 and 0.5.
bool in_beat_window(float beat);

// --- The time base ------------------------------------------------------------------------

// Seconds between two readings of the millisecond clock. The difference is taken as a signed
// 32-bit count, so it stays right when the clock passes 2^31 ms between the two readings.
float frame_step(std::int32_t frame_clock, std::int32_t last_clock);

// --- The colour cube ----------------------------------------------------------------------

struct Rgba8 {
    std::uint8_t r, g, b, a;
    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

struct Vec3 {
    float x, y, z;
};

struct Vec4 {
    float x, y, z, w;
};

// The cube's eight corners, in the order their colours are listed: (1,1,1), (1,1,-1),
// (-1,1,-1), (-1,1,1), (1,-1,1), (1,-1,-1), (-1,-1,1), (-1,-1,-1).
inline constexpr int CUBE_CORNERS = 8;
inline constexpr std::array<Vec3, CUBE_CORNERS> CUBE_CORNER_POSITIONS = {{
    {1, 1, 1},
    {1, 1, -1},
    {-1, 1, -1},
    {-1, 1, 1},
    {1, -1, 1},
    {1, -1, -1},
    {-1, -1, 1},
    {-1, -1, -1},
}};

// Each corner's colour at scene time s, in the order above.
std::array<Rgba8, CUBE_CORNERS> corner_colours(float s);

// The 24 vertices of the cube, four a face, each naming the corner it stands on and the
// corner whose colour it takes (the same corner but for one vertex of the back face).
struct CubeVertex {
    int corner;
    int colour_of;
};
extern const std::array<CubeVertex, 24> CUBE_VERTICES;

// Vertical field of view: 65 + 10 sin s, and up to 7.5 more on a beat.
double cube_fovy(float s, float beat);

// Width over height of the panel, the perspective's aspect ratio.
double panel_aspect(int width, int height);

// Shininess, 40 to 100, given to GL as an integer.
int cube_shininess(float s);

// The two lights, positional, given under the camera transform alone.
Vec4 light0_position(float s);
Vec4 light1_position(float s);

// The cube turns by these angles, in this order, about the x, y and z axes.
struct CubeRotation {
    float about_x, about_y, about_z;
};
CubeRotation cube_rotation(float s);

// The camera: eye, centre and up vector.
inline constexpr Vec3 CAMERA_EYE = {1, 2, 1.5f};
inline constexpr Vec3 CAMERA_CENTRE = {0, 0, 0};
inline constexpr Vec3 CAMERA_UP = {0, 0, 1};
inline constexpr double CAMERA_NEAR = 1;
inline constexpr double CAMERA_FAR = 1000;

// Clear colour of the panel: grey 42/255, alpha 0.
inline constexpr float CLEAR_GREY = 42.0f / 255.0f;

// --- The logo -----------------------------------------------------------------------------

// The three copies of the logo, drawn in this order: two fainter ghosts, then the logo.
inline constexpr int LOGO_COPIES = 3;
inline constexpr std::array<int, LOGO_COPIES> LOGO_COPY_ORDER = {1, 2, 0};
// Alpha of copy j (0 the logo, 1 and 2 the ghosts).
std::uint8_t logo_alpha(int copy);
// Height of copy j's centre in panel units: -0.2 at rest, jumping up on a beat.
float logo_height(int copy, float beat);
// The logo's size in pixels, kept on any panel.
inline constexpr int LOGO_PIXELS = 128;

// A rectangle on the panel in panel units: the corners of one textured quad.
struct PanelQuad {
    float left, right, bottom, top;
};
// Copy j of the logo: 128 x 128 pixels, centred across the panel at the copy's height. The
// height is in panel units, the size in pixels, whatever the panel's size.
PanelQuad logo_quad(int copy, float beat, int panel_width, int panel_height);

// --- The scroller -------------------------------------------------------------------------

// The font strip: 1024 columns, glyph cells 9 columns wide and 32 rows high.
inline constexpr int FONT_STRIP_WIDTH = 1024;
inline constexpr int GLYPH_WIDTH = 9;
inline constexpr int GLYPH_HEIGHT = 32;
inline constexpr int BLANK_GLYPH_COLUMN = 942;
// Glyphs the text moves each second.
inline constexpr float SCROLL_SPEED = 10;

// Left column of a character's glyph in the font strip (the blank for any byte that has no
// glyph), and the same as a texture coordinate: column / 1024.
int glyph_column(std::uint8_t byte);
float glyph_offset(std::uint8_t byte);

// The scroll position after a frame step: 10 glyphs a second, back to 0 once the last glyph
// has left the panel on the left.
float advanced_scroll_pos(float scroll_pos, float step, std::uint32_t glyph_count, int panel_width);

// The glyphs drawn at a scroll position: from the one whose centre has reached the right
// edge (first) back to the one just past the left edge (lowest), both included.
struct GlyphRange {
    std::int32_t lowest, first;
};
GlyphRange drawn_glyphs(float scroll_pos, int panel_width);

// Vertical offset of glyph k on the wave, in glyph half-heights (16 pixels a unit).
float glyph_wave(std::uint32_t k, float scroll_pos);
// Vertical stretch of glyph k: 0.6 to 1.4 along the text, up to 1.125 more on a beat.
float glyph_stretch(std::uint32_t k, float scroll_pos, float beat);

// Where glyph k's centre stands on the panel, in pixels: x from the panel's left edge,
// y from its bottom edge.
struct PanelPoint {
    double x, y;
};
PanelPoint glyph_centre(std::uint32_t k, float scroll_pos, int panel_width, int panel_height);

// Glyph k's quad: 9 pixels wide about its centre, 32 x stretch pixels high about its place on
// the wave. The float steps are those of the matrices the pass was first written with
// (translate to the right edge and a quarter up, scale to glyph half-widths and half-heights,
// move along to glyph k and up the wave, stretch), so the edges fall where they did.
PanelQuad glyph_quad(std::uint32_t k, float scroll_pos, float beat, int panel_width, int panel_height);

}  // namespace kt
