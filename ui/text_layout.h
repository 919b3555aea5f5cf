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
    bool shortened = false;  // the lines leave out part of the text
};

// The largest size from `largest` down to `smallest` at which the text fits a box of w x h
// pixels in `font`, on at most `max_lines` lines (wrap_text), each line fl_height() high.
// When not even `smallest` is enough, the lines at that size, cut to the box with "...".
FittedText fit_text(const std::string& text, Fl_Font font, int largest, int smallest, int w, int h, int max_lines);

// The smallest size a text is ever shown at to make it fit.
inline constexpr int SMALLEST_FONT_SIZE = 7;

// How tall, in pixels, the lowercase letters of a text must be drawn for it to be read with
// ease at a normal distance: about 8 points on a screen of 96 dots an inch.
inline constexpr int READABLE_X_HEIGHT = 6;

// The height of `font`'s lowercase letters at `size`, in pixels, as drawn.
int x_height(Fl_Font font, int size);

// The smallest size of `font`, at most `largest`, whose lowercase letters are
// READABLE_X_HEIGHT pixels tall (`largest` when none below it is).
int readable_size(Fl_Font font, int largest);

// Like fit_text, never below `smallest`; a text that does not fit even then is shortened
// where a person would shorten it, at `smallest`: each path loses its folders ("…/name"),
// then the longest words are cut in their middle with "…", and only then is the text cut at
// its end.
FittedText fit_or_shorten(const std::string& text, Fl_Font font, int largest, int smallest, int w, int h,
                          int max_lines);

}  // namespace kt::ui
