// What the window manager is told about a window: where it stands, which window it stays
// above, whether it shows in the task bar, and that it has no close control.
#pragma once

class Fl_Window;

namespace kt::ui {

// Puts a window in the middle of the screen.
void center_on_screen(Fl_Window* window);

// Shows a dialog that the window manager keeps above `owner` (transient for it).
void show_above(Fl_Window* dialog, Fl_Window* owner);

// Puts a shown top-level window in the task bar and the window switcher, with its title and
// icon: FLTK asks for every window without a title bar to be left out of them.
void show_in_task_bar(Fl_Window* window);

// Asks the window system for a title bar without a close control (call after show()).
void remove_close_control(Fl_Window* window);

// Gives a shown window its title as window managers read it: _NET_WM_NAME as UTF-8, and the
// older WM_NAME, which holds Latin-1, in Latin-1 ('?' for a character Latin-1 lacks). FLTK
// puts the UTF-8 bytes in both.
void set_title_properties(Fl_Window* window);

// Reads the toolkit's options once, so that it keeps no settings file of its own: FLTK writes
// ~/.fltk/fltk.org/fltk.prefs the first time it reads them when that file does not exist.
// Call it before any window is shown and before other threads start (it changes HOME for the
// moment of the reading).
void read_toolkit_options_without_a_settings_file();

}  // namespace kt::ui
