// FLTK calls a window's callback both when the window system asks to close the window and when
// Escape is pressed in it, and would hide the window either way. The program's windows answer
// the two differently: Escape does nothing in most of them.
#pragma once

namespace kt::ui {

// Whether the window callback now running was called for the Escape key rather than for a
// close request. Call it from a window's callback only.
bool called_for_escape();

}  // namespace kt::ui
