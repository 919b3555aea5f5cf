/*
 * Gives each dialog its window callback and its loop. The callback passes Escape on to
 * close_request() only when the dialog lets Escape close it. run() shows the dialog and waits on
 * events until the dialog is hidden or the quit test, given once through set_quit_test, turns
 * true.
 */
#include "ui/dialog.h"

#include <FL/Fl.H>

#include "ui/close_request.h"
#include "ui/fonts.h"
#include "ui/window_manager.h"

namespace kt::ui {
namespace {
// Given once by the program at its start, read on the user interface's thread.
QuitTest quit_test = nullptr;
}  // namespace

void set_quit_test(QuitTest asked) { quit_test = asked; }
bool quit_asked() { return quit_test != nullptr && quit_test(); }

Dialog::Dialog(int w, int h, const char* title, EscapeKey escape) : Fl_Double_Window(w, h, title), escape_(escape) {
    callback(on_window_callback, this);
}

DialogUnits Dialog::begin_in_units(Fl_Font font, int w, int h) {
    const DialogUnits units = measure_dialog_units(font, DIALOG_FONT_SIZE);
    size(units.x(w), units.y(h));
    begin();
    return units;
}

void Dialog::run(Fl_Window* owner) {
    if (owner != nullptr) {
        show_above(this, owner);
    } else {
        show();
    }
    set_title_properties(this);
    while (shown()) {
        if (quit_asked()) {
            hide();
            break;
        }
        Fl::wait();
    }
}

void Dialog::close_request() { hide(); }

void Dialog::on_window_callback(Fl_Widget*, void* data) {
    auto* dialog = static_cast<Dialog*>(data);
    // This callback replaces FLTK's default, which would hide the window; returning here without
    // calling close_request leaves the dialog open.
    if (called_for_escape() && dialog->escape_ == EscapeKey::ignored) return;
    dialog->close_request();
}

}  // namespace kt::ui
