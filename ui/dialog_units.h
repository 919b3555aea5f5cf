// Dialog units, in which every window of the program is laid out: a quarter of the dialog
// font's average character width across and an eighth of its height down.
#pragma once

#include <FL/Enumerations.H>

#include <utility>

namespace kt::ui {

struct DialogUnits {
    int base_x = 0;  // average character width, pixels
    int base_y = 0;  // character height, pixels
    // Units to pixels, rounded to the nearest pixel.
    int x(int units) const;
    int y(int units) const;
};

// The units of `font` at `size` pixels. Opens the display: the measures come from the X
// server's fonts.
DialogUnits measure_dialog_units(Fl_Font font, int size);

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const Rect&) const = default;
};
Rect to_pixels(const DialogUnits& units, int x, int y, int w, int h);

// A new widget at a place given in dialog units; `args` follow the place in its constructor.
template <class Widget, class... Args>
Widget* place(const DialogUnits& units, int x, int y, int w, int h, Args&&... args) {
    const Rect at = to_pixels(units, x, y, w, h);
    return new Widget(at.x, at.y, at.w, at.h, std::forward<Args>(args)...);
}

}  // namespace kt::ui
