// Message boxes with a caption, a text and one of the standard icons.
#pragma once

#include <string>

class Fl_Widget;

namespace kt::ui {

// The standard icons, drawn: a disc of the kind's colour with its sign in white.
enum class IconKind { none, information, warning, error, question };

// A message box with one OK button, which Enter (and Escape, as on the original platform) presses.
// Its close request closes it as OK does. Modal: the other windows wait for it.
void message_box(const std::string& caption, const std::string& text, IconKind icon);

// A standard icon as a box of size x size pixels (an empty one for IconKind::none).
Fl_Widget* make_standard_icon(int x, int y, int size, IconKind kind);

}  // namespace kt::ui
