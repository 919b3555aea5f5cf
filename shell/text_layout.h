// Texts laid out to be shown whole: broken into even lines, and made smaller until they fit
// their box. Every measure is in the current FLTK font (fl_font).
#pragma once

#include <FL/Enumerations.H>

#include <string>
#include <string_view>
#include <vector>

namespace kt::ui {

// How wide a text is drawn, in whole pixels rounded up: a line measured this wide is drawn
// inside that width.
int text_width(std::string_view text);

// Breaks a text into lines no wider than `width` pixels in the current font (fl_font), at its
// line feeds and at blanks. The lines of a paragraph are made as even as its words allow, so
// that its last line never holds a lone word that the line above could have kept company.
// A word wider than `width` stands alone on its line.
std::vector<std::string> wrap_text(const std::string& text, int width);

// A text laid out for a box: the font size and the lines, each to be drawn whole.
struct FittedText {
    int size = 0;
    std::vector<std::string> lines;
};

// The largest size from `largest` down to `smallest` at which the text fits a box of w x h
// pixels in `font`, on at most `max_lines` lines (wrap_text), each line fl_height() high.
// When not even `smallest` is enough, the lines at that size, cut to the box with "...".
FittedText fit_text(const std::string& text, Fl_Font font, int largest, int smallest, int w, int h, int max_lines);

// The smallest size a text is ever shown at to make it fit.
inline constexpr int SMALLEST_FONT_SIZE = 7;

}  // namespace kt::ui
