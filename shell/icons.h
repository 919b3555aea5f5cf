// The program's own icons (resources/), decoded once and kept for the whole run: the widgets
// that show them do not own them.
#pragma once

class Fl_Image;
class Fl_RGB_Image;
class Fl_Window;

namespace kt::ui {

// The program's icons by id (1 to 7), decoded from their PNG bytes once, or null.
Fl_RGB_Image* icon(int id);
// An icon drawn at another size, kept for the whole run.
Fl_Image* icon_at(int id, int w, int h);
// Makes icon `id` the window's small and large icon.
void set_window_icon(Fl_Window* window, int id);

}  // namespace kt::ui
