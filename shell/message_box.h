// Message boxes with a caption, a text and one of the standard icons.
#pragma once

#include <string>

#include "ledger/riddle.h"

class Fl_Widget;

namespace kt::ui {

// A message box with one OK button, which Enter (and Escape, as on the original platform) presses.
// Its close request closes it as OK does. Modal: the other windows wait for it.
void message_box(const std::string& caption, const std::string& text, IconKind icon);

// The drawn standard icons: information, warning, error, and the question mark (IconKind::none
// stands for it), as a box of size x size pixels.
Fl_Widget* make_standard_icon(int x, int y, int size, IconKind kind, bool question = false);

}  // namespace kt::ui
