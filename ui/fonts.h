// The dialogs' fonts: the two faces the dialogs are drawn in, registered with FLTK.
#pragma once

#include <FL/Enumerations.H>

#include <initializer_list>

class Fl_Widget;

namespace kt::ui {

// The dialogs' two faces; each falls back to a free look-alike when the original is missing.
enum class DialogFace { comic, palatino };

// 10 points on a screen of 96 dots an inch.
inline constexpr int DIALOG_FONT_SIZE = 13;

// The FLTK font of a face: the original family when fontconfig knows it, else the look-alike.
Fl_Font dialog_font(DialogFace face);

// Gives the widgets' labels the dialog's font.
void use_font(std::initializer_list<Fl_Widget*> widgets, Fl_Font font, int size);

}  // namespace kt::ui
