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

}  // namespace kt::ui
