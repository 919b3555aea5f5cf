// The base of the toolkit's dialogs: it owns what Escape and the window system's close
// request do, and the loop a dialog runs while it is open.
//
// A program's dialog is a class of its own (NAME_dialog.h and .cpp in the program's folder),
// derived from Dialog: its constructor measures the dialog units of its font (fonts.h,
// dialog_units.h) and places its controls in them (widgets.h); it overrides close_request()
// when closing it must do more than hide it; and a function beside the class,
// open_NAME_dialog(), makes it and runs it (run()).
#pragma once

#include <FL/Fl_Double_Window.H>

#include "ui/dialog_units.h"

namespace kt::ui {

// What Escape does in a dialog. FLTK would hide any window on Escape; here it does nothing,
// or what the close request does.
enum class EscapeKey { ignored, closes };

// The program tells the toolkit whether it has been asked to quit: `asked()` is true once it
// has. Every dialog loop and every wait for a desktop's chooser ends then. Until a program
// gives one, nothing ends a loop but its own window. Called on the user interface's thread.
using QuitTest = bool (*)();
void set_quit_test(QuitTest asked);
// True when the program's quit test says so.
bool quit_asked();

class Dialog : public Fl_Double_Window {
  public:
    // A dialog of w x h pixels; `title` is kept, not copied (copy_label copies).
    Dialog(int w, int h, const char* title, EscapeKey escape);

    // Shows the dialog and runs its loop until it is hidden or the program is asked to quit
    // (then it is hidden too). Other windows keep working unless the dialog is modal. With
    // an owner, the dialog is shown above it (show_above).
    void run(Fl_Window* owner = nullptr);

  protected:
    // Sizes the dialog to w x h dialog units of `font` at DIALOG_FONT_SIZE and opens it for its
    // controls (begin); the units they are placed in.
    DialogUnits begin_in_units(Fl_Font font, int w, int h);

    // What the window system's close request does (and Escape, when it closes): hides the
    // dialog.
    virtual void close_request();

  private:
    static void on_window_callback(Fl_Widget* widget, void* data);

    EscapeKey escape_;
};

}  // namespace kt::ui
