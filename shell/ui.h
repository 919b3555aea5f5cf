// The small layer between the dialogs and FLTK: the dialog fonts and the dialog units measured
// from them, message boxes with a caption and an icon, file choosers a person can drive from the
// keyboard, the program's icons, and the modal loop every dialog runs.
#pragma once

#include <FL/Enumerations.H>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "ledger/riddle.h"
#include "ui_base/dialog_units.h"

class Fl_Image;
class Fl_RGB_Image;
class Fl_Widget;
class Fl_Window;

namespace kt::ui {

// The dialogs' two faces; each falls back to a free look-alike when the original is missing.
enum class DialogFace { comic, palatino };

// 10 points on a screen of 96 dots an inch.
inline constexpr int DIALOG_FONT_SIZE = 13;

// The FLTK font of a face, registered the first time it is asked for.
Fl_Font dialog_font(DialogFace face);

// The family name behind a face: the original when fontconfig knows it, else the look-alike.
std::string dialog_font_family(DialogFace face);

// Gives the widgets' labels the dialog's font.
void use_font(std::initializer_list<Fl_Widget*> widgets, Fl_Font font, int size);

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

// Puts a window in the middle of the screen.
void center_on_screen(Fl_Window* window);

// Shows the window and runs its loop until it is hidden or the program is asked to quit
// (then it is hidden too). Other windows keep working unless the window is modal. With an
// owner, the window is shown above it (show_above).
void run_dialog(Fl_Window* window, Fl_Window* owner = nullptr);

// Shows a dialog that the window manager keeps above `owner` (transient for it).
void show_above(Fl_Window* dialog, Fl_Window* owner);

// Puts a shown top-level window in the task bar and the window switcher, with its title and
// icon: FLTK asks for every window without a title bar to be left out of them.
void show_in_task_bar(Fl_Window* window);

// A message box with one OK button, which Enter (and Escape, as on the original platform) presses.
// Its close request closes it as OK does. Modal: the other windows wait for it.
void message_box(const std::string& caption, const std::string& text, IconKind icon);

// The drawn standard icons: information, warning, error, and the question mark (IconKind::none
// stands for it), as a box of size x size pixels.
Fl_Widget* make_standard_icon(int x, int y, int size, IconKind kind, bool question = false);

// What a file chooser is asked to show.
struct ChooserRequest {
    std::string title;
    std::string filter_name;  // shown with its pattern
    std::string pattern;      // "*": every file
    std::string start;        // a path to start from (empty: the current directory)
    bool must_exist = false;  // open: only an existing file; save: any name
};

// Runs the program's chooser (file_chooser.h): a full path typed or pasted into its name field
// and Enter chooses it. The chosen path, or nothing when the chooser was cancelled or closed.
std::optional<std::string> choose_file(const ChooserRequest& request);

// The program's icons by id (1 to 7), decoded from their PNG bytes once, or null.
Fl_RGB_Image* icon(int id);
// An icon drawn at another size, kept for the whole run.
Fl_Image* icon_at(int id, int w, int h);
// Makes icon `id` the window's small and large icon.
void set_window_icon(Fl_Window* window, int id);

// Asks the window system for a title bar without a close control (call after show()).
void remove_close_control(Fl_Window* window);

}  // namespace kt::ui
