#include "ui/dialog_units.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

namespace kt::ui {
namespace {

// a * b / c rounded to the nearest, as the dialog manager scales its units.
int mul_div(int a, int b, int c) { return (a * b + c / 2) / c; }

}  // namespace

int DialogUnits::x(int units) const { return mul_div(units, base_x, 4); }
int DialogUnits::y(int units) const { return mul_div(units, base_y, 8); }

DialogUnits measure_dialog_units(Fl_Font font, int size) {
    fl_open_display();
    fl_font(font, size);
    // The average width of the 52 Latin letters, rounded, as the dialog manager measures it.
    const double letters = fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    DialogUnits units;
    units.base_x = (static_cast<int>(letters) / 26 + 1) / 2;
    units.base_y = fl_height();
    return units;
}

Rect to_pixels(const DialogUnits& units, int x, int y, int w, int h) {
    return {units.x(x), units.y(y), units.x(w), units.y(h)};
}

}  // namespace kt::ui
