// The panel in real windows: FLTK on a virtual X server (Xvfb), GL through Mesa's GLX.
// gtest first: the X headers define None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <FL/gl.h>
#include <FL/x.H>
#include <GL/glext.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "cracktro/panel.h"
#include "cracktro/scene.h"
#include "cracktro/state.h"
#include "tests/support/decode.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server.h"

namespace {

using namespace kt;

// One X server for the whole program: FLTK opens its display once.
kttest::VirtualDisplay* server = nullptr;

class XvfbEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        server = new kttest::VirtualDisplay;
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void TearDown() override {
        delete server;
        server = nullptr;
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// Lets the X server and FLTK settle: the windows mapped, their exposes handled.
void settle() {
    for (int i = 0; i < 20; ++i) Fl::wait(0.01);
}

class Panel : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server != nullptr && server->running()) << "no Xvfb"; }
};

// The main dialog's shape around the host: a window holding a frame group at 10,10.
struct Dialog {
    Dialog(int host_w, int host_h) : window(host_w + 40, host_h + 40, "host dialog") {
        host = new Fl_Group(10, 10, host_w, host_h);
        host->box(FL_THIN_DOWN_BOX);
        host->end();
        window.end();
    }
    Fl_Window window;
    Fl_Group* host;
};

TEST_F(Panel, FillsTheInsideOfItsHost) {
    // An outer size of 257 x 127 leaves 255 x 125 inside the one-pixel edge.
    Dialog d(257, 127);
    create_cracktro_window(d.host);
    Fl_Gl_Window* panel = find_cracktro_window(d.host);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(cracktro_state(panel).panel_width, 255);
    EXPECT_EQ(cracktro_state(panel).panel_height, 125);
    EXPECT_EQ(panel->parent(), d.host);
    EXPECT_EQ(panel->x(), 11);  // counted from the dialog window, as FLTK places children
    EXPECT_EQ(panel->y(), 11);
    EXPECT_EQ(panel->w(), 255);
    EXPECT_EQ(panel->h(), 125);
    EXPECT_STREQ(panel->xclass(), "Cracktro");
    EXPECT_STREQ(panel->label(), "QAD7");
    EXPECT_NE(panel->mode() & FL_DOUBLE, 0);
    EXPECT_NE(panel->mode() & FL_DEPTH, 0);

    // A host that is itself a window puts the panel at 1,1 of it.
    Fl_Window host_window(100, 60);
    host_window.end();
    create_cracktro_window(&host_window);
    Fl_Gl_Window* inner = find_cracktro_window(&host_window);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->x(), 1);
    EXPECT_EQ(inner->y(), 1);
    EXPECT_EQ(cracktro_state(inner).panel_width, 98);
    EXPECT_EQ(cracktro_state(inner).panel_height, 58);
    EXPECT_EQ(cracktro_state(panel).panel_width, 255) << "each panel keeps its own size";
}

TEST_F(Panel, FoundByClassAndLabelOnly) {
    Dialog d(200, 100);
    d.host->begin();
    new Fl_Box(20, 20, 10, 10, "QAD7");
    auto* other_class = new Fl_Gl_Window(12, 12, 20, 20, "QAD7");
    other_class->xclass("Other");
    auto* other_label = new Fl_Gl_Window(40, 12, 20, 20, "QAD8");
    other_label->xclass("Cracktro");
    // The right class and label, but not a panel: it holds no panel's state.
    auto* look_alike = new Fl_Gl_Window(70, 12, 20, 20, "QAD7");
    look_alike->xclass("Cracktro");
    d.host->end();
    EXPECT_EQ(find_cracktro_window(d.host), nullptr);
    create_cracktro_window(d.host);
    Fl_Gl_Window* panel = find_cracktro_window(d.host);
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(panel, other_class);
    EXPECT_NE(panel, other_label);
    EXPECT_NE(panel, look_alike);
    EXPECT_EQ(panel->w(), 198);
}

TEST_F(Panel, DrawsFramesThroughGlx) {
    Dialog d(297, 150);
    create_cracktro_window(d.host);
    d.window.show();
    settle();
    Fl_Gl_Window* panel = find_cracktro_window(d.host);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(create_gl_context(panel));

    // The panel is a real child window of the dialog, of the panel's size.
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(fl_display, fl_xid(panel), &attributes), 0);
    EXPECT_EQ(attributes.width, 295);
    EXPECT_EQ(attributes.height, 148);
    EXPECT_EQ(attributes.x, 11);
    EXPECT_EQ(attributes.y, 11);
    EXPECT_EQ(attributes.depth, 24);

    init_cracktro(panel);
    const Cracktro& state = cracktro_state(panel);
    // Under GLX too SOIL finds its way to compress the pictures, and the panel then stores
    // them uncompressed.
    for (std::uint32_t texture : {state.font_texture, state.logo_texture}) {
        ASSERT_NE(texture, 0u);
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint w = 0, format = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        EXPECT_GT(w, 0);
        EXPECT_EQ(format, GL_RGBA8);
    }

    const std::int32_t before = state.last_clock;
    for (int i = 0; i < 3; ++i) {
        render_cracktro_frame(panel);
        Fl::check();
    }
    EXPECT_GE(state.last_clock, before);
    EXPECT_GT(state.scene_time, 0.0f) << "the first step is the time since start-up";
    // What the panel shows on the screen now: the clear grey in its corners, the scene in
    // its middle.
    glFinish();
    XSync(fl_display, False);
    XImage* image = XGetImage(fl_display, fl_xid(panel), 0, 0, 295, 148, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    auto rgb = [image](int x, int y) {
        const unsigned long p = XGetPixel(image, x, y);
        return std::array<unsigned long, 3>{p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF};
    };
    const std::array<unsigned long, 3> grey = {42, 42, 42};
    EXPECT_EQ(rgb(0, 0), grey);
    EXPECT_EQ(rgb(294, 0), grey);
    EXPECT_EQ(rgb(0, 147), grey);
    EXPECT_NE(rgb(147, 74), grey);
    XDestroyImage(image);
    release_gl_context(panel);
    EXPECT_EQ(panel->context(), nullptr);
    d.window.hide();
    settle();
}

void count_quit(void* data) { ++*static_cast<int*>(data); }

TEST_F(Panel, CloseRequestPostsTheQuitRequest) {
    Dialog d(120, 80);
    create_cracktro_window(d.host);
    Fl_Gl_Window* panel = find_cracktro_window(d.host);
    ASSERT_NE(panel, nullptr);
    int quit_requests = 0;
    close_cracktro_window(panel);  // nothing wired yet: nothing happens
    EXPECT_EQ(quit_requests, 0);
    set_cracktro_quit_request(panel, count_quit, &quit_requests);
    close_cracktro_window(panel);
    EXPECT_EQ(quit_requests, 1);
    // Escape reaches a window's callback in FLTK too; that is not a close request.
    const int event = Fl::e_number, key = Fl::e_keysym;
    Fl::e_number = FL_SHORTCUT;
    Fl::e_keysym = FL_Escape;
    panel->do_callback();
    Fl::e_number = event;
    Fl::e_keysym = key;
    EXPECT_EQ(quit_requests, 1);
    // Each panel has its own: another one's close request is not wired.
    Dialog other(120, 80);
    create_cracktro_window(other.host);
    close_cracktro_window(find_cracktro_window(other.host));
    EXPECT_EQ(quit_requests, 1);
}

std::string command_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

TEST_F(Panel, PreviewShowsThePanelWithItsMusic) {
    kttest::Program preview({KT_KTPANEL, "--seconds", "8"}, KT_SCRATCH_DIR, std::string(KT_SCRATCH_DIR) + "/ktpanel");
    ASSERT_GT(preview.pid(), 0);
    const std::string id = command_output("timeout 10 xdotool search --sync --name '^KT Picture panel$' | head -1");
    std::string shot = std::string(KT_SCRATCH_DIR) + "/ktpanel_shot.png";
    std::string geometry;
    if (!id.empty()) {
        geometry = command_output("xdotool getwindowgeometry " + id + " | grep Geometry");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a few frames drawn
        std::remove(shot.c_str());
        command_output("import -window " + id + " " + shot);
    }
    EXPECT_EQ(preview.wait(20), 0);
    ASSERT_FALSE(id.empty()) << "no preview window";
    // The main dialog's panel area in dialog units of the 13-pixel dialog font.
    EXPECT_EQ(geometry, "  Geometry: 297x150");
    const kttest::Decoded picture = kttest::decode_picture(shot);
    ASSERT_EQ(picture.width, 297);
    ASSERT_EQ(picture.height, 150);
    auto pixel = [&](int x, int y) { return &picture.rgb[3 * (static_cast<std::size_t>(y) * 297 + x)]; };
    const std::uint8_t* inside = pixel(1, 1);  // the panel's top left corner, inside the edge
    EXPECT_EQ(inside[0], 42);
    EXPECT_EQ(inside[1], 42);
    EXPECT_EQ(inside[2], 42);
}

// The preview's options in their usual forms; anything else is a usage error that says what
// it refused, before any window opens.
TEST(PanelPreview, TakesItsOptionsInTheUsualFormsAndRefusesTheRest) {
    const struct {
        const char* arguments;
        int status;
        const char* said;  // on standard error, besides the usage line
    } cases[] = {
        {"--help", 0, ""},
        {"--bogus", 2, "unknown or incomplete option '--bogus'"},
        {"--seconds", 2, "unknown or incomplete option '--seconds'"},
        {"--size 2x50", 2, "--size wants WxH"},
        {"--size=wide", 2, "--size wants WxH"},
        {"--no-music picture.bmp", 2, "takes no file ('picture.bmp')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const kttest::RunResult run = kttest::run_command(std::string(KT_KTPANEL) + " " + c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find("usage: ktpanel [--size WxH] [--seconds N] [--no-music] [--stats]"), std::string::npos);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // Joined values, and every option at once: the size is the one asked for.
    const kttest::RunResult run =
        kttest::run_command(std::string(KT_KTPANEL) + " --size=120x60 --seconds=0.3 --no-music --stats");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("panel 118x58, ", 0), 0u) << run.out;
}

}  // namespace
