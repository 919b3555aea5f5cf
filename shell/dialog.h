// The loop every dialog runs.
#pragma once

class Fl_Window;

namespace kt::ui {

// Shows the window and runs its loop until it is hidden or the program is asked to quit
// (then it is hidden too). Other windows keep working unless the window is modal. With an
// owner, the window is shown above it (show_above).
void run_dialog(Fl_Window* window, Fl_Window* owner = nullptr);

}  // namespace kt::ui
