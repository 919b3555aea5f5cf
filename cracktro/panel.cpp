#include "cracktro/panel.h"

#include <FL/Fl.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Group.H>
#include <FL/gl.h>

#include <algorithm>
#include <cstring>

#include "cracktro/clock.h"
#include "cracktro/scene.h"
#include "cracktro/state.h"
#include "ui/close_request.h"

namespace kt {

namespace {

// The panel's window, owner of the panel's state. Its callback is the close request (FLTK
// calls a window's callback when the window system asks to close it).
class CracktroWindow : public Fl_Gl_Window {
  public:
    CracktroWindow(int x, int y, int w, int h, int panel_width, int panel_height)
        : Fl_Gl_Window(x, y, w, h, CRACKTRO_TITLE) {
        mode(FL_DOUBLE | FL_RGB | FL_DEPTH);
        xclass(CRACKTRO_CLASS);
        callback(on_close_request, this);
        state.panel_width = panel_width;
        state.panel_height = panel_height;
    }

    // A click on the panel is the panel's own, and it does nothing with it; it must not fall
    // through to the host around it, which answers clicks on its edge.
    int handle(int event) override {
        if (event == FL_PUSH || event == FL_DRAG || event == FL_RELEASE) return 1;
        return Fl_Gl_Window::handle(event);
    }

    Cracktro state;
    CracktroQuitRequest quit_request = nullptr;
    void* quit_request_data = nullptr;
    // Whether the frame loop has drawn the scene yet: until then an expose shows black, as
    // the window's own background would.
    bool scene_drawn = false;

  protected:
    // The frame loop draws the panel; an expose in between shows the scene as it stands,
    // without moving it on.
    void draw() override {
        if (scene_drawn) {
            draw_cracktro_scene(state);
        } else {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    }

  private:
    static void on_close_request(Fl_Widget*, void* data) {
        // FLTK also calls a window's callback when Escape is pressed in it; that is no close
        // request, and the panel ignores it.
        if (ui::called_for_escape()) return;
        const auto* window = static_cast<CracktroWindow*>(data);
        if (window->quit_request != nullptr) window->quit_request(window->quit_request_data);
    }
};

// Every panel the functions below are given is one that find_cracktro_window returned.
CracktroWindow& window_of(Fl_Gl_Window* panel) { return *static_cast<CracktroWindow*>(panel); }

}  // namespace

void create_cracktro_window(Fl_Group* host) {
    // Inside the host's one-pixel edge. A child's position is counted from the window that
    // holds it: the host itself when it is a window, else the host's own window.
    const int panel_width = host->w() - 2;
    const int panel_height = host->h() - 2;
    const int x = host->as_window() != nullptr ? 1 : host->x() + 1;
    const int y = host->as_window() != nullptr ? 1 : host->y() + 1;
    Fl_Group* current = Fl_Group::current();
    Fl_Group::current(nullptr);
    // A window system window needs at least one pixel each way, even for a host too small to
    // hold a panel.
    auto* panel =
        new CracktroWindow(x, y, std::max(panel_width, 1), std::max(panel_height, 1), panel_width, panel_height);
    panel->end();
    host->add(panel);
    Fl_Group::current(current);
}

Fl_Gl_Window* find_cracktro_window(Fl_Group* host) {
    for (int i = 0; i < host->children(); ++i) {
        Fl_Window* w = host->child(i)->as_window();
        if (w == nullptr || w->xclass() == nullptr || w->label() == nullptr) continue;
        if (std::strcmp(w->xclass(), CRACKTRO_CLASS) != 0 || std::strcmp(w->label(), CRACKTRO_TITLE) != 0) continue;
        // Only a panel holds the panel's state.
        if (auto* panel = dynamic_cast<CracktroWindow*>(w)) return panel;
    }
    return nullptr;
}

const Cracktro& cracktro_state(const Fl_Gl_Window* panel) { return static_cast<const CracktroWindow*>(panel)->state; }

bool create_gl_context(Fl_Gl_Window* panel) {
    if (!panel->shown()) panel->show();
    if (!panel->shown()) return false;  // no GL visual
    panel->make_current();
    return panel->context() != nullptr && glGetString(GL_VERSION) != nullptr;
}

void init_cracktro(Fl_Gl_Window* panel) { init_cracktro(window_of(panel).state); }

void render_cracktro_frame(Fl_Gl_Window* panel) {
    CracktroWindow& window = window_of(panel);
    window.make_current();  // a no-op while the panel's context is the current one
    draw_cracktro_frame(window.state, process_clock_ms());
    window.swap_buffers();
    window.scene_drawn = true;
}

void release_gl_context(Fl_Gl_Window* panel) {
    // FLTK makes no context current before it deletes the one that is.
    panel->context(nullptr, 1);
    window_of(panel).scene_drawn = false;
}

void set_cracktro_quit_request(Fl_Gl_Window* panel, CracktroQuitRequest post_quit, void* data) {
    CracktroWindow& window = window_of(panel);
    window.quit_request = post_quit;
    window.quit_request_data = data;
}

void close_cracktro_window(Fl_Gl_Window* panel) { panel->do_callback(); }

}  // namespace kt
