#include "cracktro/scene.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <SOIL/SOIL.h>

#include <limits>

#include "cracktro/beat.h"
#include "cracktro/motion.h"
#include "cracktro/scroller_text.h"
#include "cracktro/state.h"
#include "resources/resources.h"

namespace kt {

namespace {

void blend_over() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// The 2 x 2 quad every picture is drawn on, the texture's top row (t = 1) at its top edge.
void textured_quad(float s0, float s1) {
    glBegin(GL_QUADS);
    glTexCoord2f(s0, 1);
    glVertex2f(-1, 1);
    glTexCoord2f(s1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(s1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(s0, 0);
    glVertex2f(-1, -1);
    glEnd();
}

void logo_copy(float y, std::uint8_t alpha) {
    glPushMatrix();
    glTranslatef(0, y, 0);
    // The translation comes first, so y is in panel units while the size is in pixels.
    glScalef(static_cast<float>(LOGO_PIXELS) / static_cast<float>(panel_width),
             static_cast<float>(LOGO_PIXELS) / static_cast<float>(panel_height), 1);
    glColor4ub(255, 255, 255, alpha);
    textured_quad(0, 1);
    glPopMatrix();
}

}  // namespace

std::uint32_t load_texture(std::span<const std::uint8_t> picture, unsigned flags) {
    if (picture.empty() || picture.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return 0;
    return SOIL_load_OGL_texture_from_memory(picture.data(), static_cast<int>(picture.size()), SOIL_LOAD_AUTO,
                                             SOIL_CREATE_NEW_ID, flags);
}

void init_cracktro() {
    init_cracktro_music();
    font_texture = load_texture(find_resource(RESOURCE_FONT_STRIP), FONT_TEXTURE_FLAGS);
    logo_texture = load_texture(find_resource(RESOURCE_LOGO), LOGO_TEXTURE_FLAGS);
    build_glyph_table();
}

void advance_cracktro(float step) {
    advance_beat_timer(step);
    scroll_pos = advanced_scroll_pos(scroll_pos, step, glyph_count, panel_width);
    scene_time += step;
}

void draw_cracktro_frame(std::int32_t clock_ms) {
    frame_clock = clock_ms;
    advance_cracktro(frame_step(frame_clock, last_clock));
    draw_cracktro_scene();
    last_clock = frame_clock;
}

void draw_cracktro_scene() {
    draw_cube(scene_time);
    enter_2d();
    draw_logo();
    draw_scroller();
}

void draw_cube(float s) {
    glEnable(GL_DEPTH_TEST);
    glClearColor(CLEAR_GREY, CLEAR_GREY, CLEAR_GREY, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(cube_fovy(s, beat_timer.load()), panel_aspect(panel_width, panel_height), CAMERA_NEAR, CAMERA_FAR);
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

void draw_logo() {
    glEnable(GL_TEXTURE_2D);
    blend_over();
    glBindTexture(GL_TEXTURE_2D, logo_texture);
    const float beat = beat_timer.load();
    // The ghosts first, so that the logo lies over them.
    for (int copy : LOGO_COPY_ORDER) logo_copy(logo_height(copy, beat), logo_alpha(copy));
}

void draw_glyph(float offset) {
    constexpr float CELL = static_cast<float>(GLYPH_WIDTH) / static_cast<float>(FONT_STRIP_WIDTH);
    glBindTexture(GL_TEXTURE_2D, font_texture);
    textured_quad(offset, offset + CELL);
}

void draw_scroller() {
    if (glyph_count == 0) return;
    // The glyphs take the texture's own colours: opaque white, as the logo leaves it.
    glColor4ub(255, 255, 255, 255);
    glEnable(GL_TEXTURE_2D);
    blend_over();

    glPushMatrix();
    // From the right edge, a quarter of the panel above its bottom; one unit along x is half
    // a glyph, so glyph k is centred on x = 2k.
    glTranslatef(1, -0.5f, 0);
    glScalef(static_cast<float>(GLYPH_WIDTH) / static_cast<float>(panel_width),
             static_cast<float>(GLYPH_HEIGHT) / static_cast<float>(panel_height), 1);
    glTranslatef(-2 * scroll_pos, 0, 0);
    const GlyphRange drawn = drawn_glyphs(scroll_pos, panel_width);
    const float beat = beat_timer.load();
    for (std::uint32_t k = 0; k < glyph_count; ++k) {
        const auto signed_k = static_cast<std::int64_t>(k);
        if (signed_k >= drawn.lowest && signed_k <= drawn.first) {
            glPushMatrix();
            glTranslatef(0, glyph_wave(k, scroll_pos), 0);
            glScalef(1, glyph_stretch(k, scroll_pos, beat), 0);
            draw_glyph(glyph_offsets[k]);
            glPopMatrix();
        }
        // Glyphs not drawn still move the pen, so that every glyph keeps its place.
        glTranslatef(2, 0, 0);
    }
    glPopMatrix();
}

}  // namespace kt
