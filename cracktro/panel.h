// The panel in the desktop program: a GL child window inside the host widget that the main
// dialog reserves for it, found again by its class and label, and drawn by the frame loop.
// The window owns the panel's state (state.h); these calls reach it through the window.
//
// How the frame loop uses it:
//
//     kt::create_cracktro_window(host);             // while the main dialog is built
//     main_dialog->show();                          // the panel is shown with it
//     Fl_Gl_Window* panel = kt::find_cracktro_window(host);
//     if (panel) kt::set_cracktro_quit_request(panel, post_quit, &loop);
//     bool drawing = panel && kt::create_gl_context(panel);
//     if (drawing) kt::init_cracktro(panel);        // after the music has started
//     while (!quit) {
//         Fl::check();
//         if (drawing) kt::render_cracktro_frame(panel);
//         ... pause ...
//     }
//     music_free(); if (panel) kt::release_gl_context(panel);
//
// Everything runs on the user-interface thread.
#pragma once

class Fl_Gl_Window;
class Fl_Group;

namespace kt {

struct Cracktro;

// The panel window's class and label, by which the frame loop finds it among the host's
// children.
inline constexpr const char* CRACKTRO_CLASS = "Cracktro";
inline constexpr const char* CRACKTRO_TITLE = "QAD7";

// Makes the panel: a double-buffered RGB GL window with a depth buffer, the child of `host`,
// filling the host's inside (its outer size less one pixel on each side), which is the size
// its state keeps for the whole run. The host is the widget standing for the main dialog's panel area;
// it may be a group inside a window or a window itself. The creator keeps no pointer: the
// window is the host's child and lives as long as the host.
void create_cracktro_window(Fl_Group* host);

// The first child of `host` whose class is CRACKTRO_CLASS and whose label is CRACKTRO_TITLE,
// made by create_cracktro_window, or nullptr.
Fl_Gl_Window* find_cracktro_window(Fl_Group* host);

// The panel's state, to look at (tests): its size, time base, glyph table and textures.
const Cracktro& cracktro_state(const Fl_Gl_Window* panel);

// Gives the panel a GL context and makes it current. The panel must be shown (its window
// mapped). Returns false when no GL visual or context can be had; the rest of the program
// goes on without the panel.
bool create_gl_context(Fl_Gl_Window* panel);

// Starts the panel's scene (scene.h's init_cracktro on the panel's state): the beat and the
// music's syncs, the textures, the glyph table. Once, with the context current, after the
// music has started.
void init_cracktro(Fl_Gl_Window* panel);

// Draws one frame from the time base and presents it. Call once per pass of the frame loop.
void render_cracktro_frame(Fl_Gl_Window* panel);

// Makes no context current and deletes the panel's context. Once, at the end of the run.
void release_gl_context(Fl_Gl_Window* panel);

// What a close request to the panel does: it calls `post_quit(data)`, which should post the
// frame loop's quit request. Until this is set a close request does nothing.
using CracktroQuitRequest = void (*)(void* data);
void set_cracktro_quit_request(Fl_Gl_Window* panel, CracktroQuitRequest post_quit, void* data);

// Sends the panel a close request, as the window system would.
void close_cracktro_window(Fl_Gl_Window* panel);

}  // namespace kt
