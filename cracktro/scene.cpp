#include "cracktro/scene.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <SOIL/SOIL.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "cracktro/beat.h"
#include "cracktro/motion.h"
#include "cracktro/scroller_text.h"
#include "resources/resources.h"

namespace kt {

namespace {

void blend_over() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// The corners of one textured quad, inside glBegin(GL_QUADS): top left first, clockwise on
// the panel, the texture's top row (t = 1) at the top edge.
void textured_quad(const PanelQuad& q, float s0, float s1) {
    glTexCoord2f(s0, 1);
    glVertex2f(q.left, q.top);
    glTexCoord2f(s1, 1);
    glVertex2f(q.right, q.top);
    glTexCoord2f(s1, 0);
    glVertex2f(q.right, q.bottom);
    glTexCoord2f(s0, 0);
    glVertex2f(q.left, q.bottom);
}

// More levels than the largest texture can have.
constexpr GLint MAX_TEXTURE_LEVELS = 32;

constexpr float GLYPH_CELL = static_cast<float>(GLYPH_WIDTH) / static_cast<float>(FONT_STRIP_WIDTH);

}  // namespace

std::uint32_t load_texture(std::span<const std::uint8_t> picture, unsigned flags) {
    if (picture.empty() || picture.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return 0;
    const std::uint32_t texture = SOIL_load_OGL_texture_from_memory(picture.data(), static_cast<int>(picture.size()),
                                                                    SOIL_LOAD_AUTO, SOIL_CREATE_NEW_ID, flags);
    if (texture != 0) store_uncompressed(texture);
    return texture;
}

void store_uncompressed(std::uint32_t texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    std::vector<std::uint8_t> texels;
    // Level by level, as long as there is one (a level that does not exist is 0 x 0). The
    // texture's parameters (filters, wrapping, levels) belong to its name and stay.
    for (GLint level = 0; level < MAX_TEXTURE_LEVELS; ++level) {
        GLint width = 0, height = 0, compressed = GL_FALSE;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
        if (width <= 0 || height <= 0) break;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED, &compressed);
        if (compressed != GL_TRUE) continue;
        // Rows of RGBA bytes are whole 4-byte words: the default pack and unpack alignment fit.
        texels.resize(4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
}

void init_cracktro(Cracktro& panel) {
    init_cracktro_music();
    panel.font_texture = load_texture(find_resource(RESOURCE_FONT_STRIP), FONT_TEXTURE_FLAGS);
    panel.logo_texture = load_texture(find_resource(RESOURCE_LOGO), LOGO_TEXTURE_FLAGS);
    build_glyph_table(panel);
}

void advance_cracktro(Cracktro& panel, float step) {
    advance_beat_timer(step);
    panel.scroll_pos = advanced_scroll_pos(panel.scroll_pos, step, panel.glyph_count, panel.panel_width);
    panel.scene_time += step;
}

void draw_cracktro_frame(Cracktro& panel, std::int32_t clock_ms) {
    panel.frame_clock = clock_ms;
    advance_cracktro(panel, frame_step(panel.frame_clock, panel.last_clock));
    draw_cracktro_scene(panel);
    panel.last_clock = panel.frame_clock;
}

void draw_cracktro_scene(const Cracktro& panel) {
    draw_cube(panel, panel.scene_time);
    enter_2d();
    draw_logo(panel);
    draw_scroller(panel);
}

void draw_cube(const Cracktro& panel, float s) {
    glEnable(GL_DEPTH_TEST);
    glClearColor(CLEAR_GREY, CLEAR_GREY, CLEAR_GREY, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(cube_fovy(s, beat_timer.load()), panel_aspect(panel.panel_width, panel.panel_height), CAMERA_NEAR,
                   CAMERA_FAR);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(CAMERA_EYE.x, CAMERA_EYE.y, CAMERA_EYE.z, CAMERA_CENTRE.x, CAMERA_CENTRE.y, CAMERA_CENTRE.z, CAMERA_UP.x,
              CAMERA_UP.y, CAMERA_UP.z);

    glDisable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    // Given under the camera alone: the lights move in the world and do not turn with the cube.
    // Every other light parameter keeps GL's default (light 1 is black but for its ambient 0).
    const Vec4 l0 = light0_position(s);
    const Vec4 l1 = light1_position(s);
    const GLfloat p0[4] = {l0.x, l0.y, l0.z, l0.w};
    const GLfloat p1[4] = {l1.x, l1.y, l1.z, l1.w};
    glLightfv(GL_LIGHT0, GL_POSITION, p0);
    glLightfv(GL_LIGHT1, GL_POSITION, p1);
    // Integer specular 1 maps to 1/2147483647: no highlight shows.
    const GLint specular[4] = {1, 1, 1, 1};
    glMaterialiv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, cube_shininess(s));

    glPushMatrix();
    const CubeRotation r = cube_rotation(s);
    glRotatef(r.about_x, 100, 0, 0);
    glRotatef(r.about_y, 0, 1, 0);
    glRotatef(r.about_z, 0, 0, 1);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);

    // No normal is given: every vertex keeps the default (0, 0, 1), so the light a corner gets
    // depends on where it is, not on the face it belongs to.
    const auto colours = corner_colours(s);
    glBegin(GL_QUADS);
    for (const CubeVertex& v : CUBE_VERTICES) {
        const Rgba8 c = colours[static_cast<std::size_t>(v.colour_of)];
        const Vec3 p = CUBE_CORNER_POSITIONS[static_cast<std::size_t>(v.corner)];
        glColor4ub(c.r, c.g, c.b, c.a);
        glVertex3f(p.x, p.y, p.z);
    }
    glEnd();

    glPopMatrix();
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHT1);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
}

void enter_2d() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(-1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// The 2D passes give their quads' corners on the panel, computed in motion.cpp, under the
// identity matrices of enter_2d, and draw each pass as one batch: llvmpipe makes every
// batch a draw of its own, with its own set-up and copy of the state, which cost more than
// the glyphs themselves when each glyph was one (matrix changes end a batch).

void draw_logo(const Cracktro& panel) {
    glEnable(GL_TEXTURE_2D);
    blend_over();
    glBindTexture(GL_TEXTURE_2D, panel.logo_texture);
    const float beat = beat_timer.load();
    // The ghosts first, so that the logo lies over them.
    glBegin(GL_QUADS);
    for (int copy : LOGO_COPY_ORDER) {
        glColor4ub(255, 255, 255, logo_alpha(copy));
        textured_quad(logo_quad(copy, beat, panel.panel_width, panel.panel_height), 0, 1);
    }
    glEnd();
}

void draw_scroller(const Cracktro& panel) {
    if (panel.glyph_count == 0) return;
    // The glyphs take the texture's own colours: opaque white, as the logo leaves it.
    glColor4ub(255, 255, 255, 255);
    glEnable(GL_TEXTURE_2D);
    blend_over();
    glBindTexture(GL_TEXTURE_2D, panel.font_texture);
    // From the glyph whose centre has reached the right edge back to the one just past the
    // left edge; the others are off the panel or still on their way in.
    const GlyphRange drawn = drawn_glyphs(panel.scroll_pos, panel.panel_width);
    const std::int64_t lowest = std::max<std::int64_t>(drawn.lowest, 0);
    const std::int64_t first = std::min<std::int64_t>(drawn.first, static_cast<std::int64_t>(panel.glyph_count) - 1);
    const float beat = beat_timer.load();
    glBegin(GL_QUADS);
    for (std::int64_t k = lowest; k <= first; ++k) {
        const auto glyph = static_cast<std::uint32_t>(k);
        const float offset = panel.glyph_offsets[glyph];
        textured_quad(glyph_quad(glyph, panel.scroll_pos, beat, panel.panel_width, panel.panel_height), offset,
                      offset + GLYPH_CELL);
    }
    glEnd();
}

}  // namespace kt
