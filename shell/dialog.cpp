/*
 * Shows a window, above its owner when one is given, and waits on events until it is hidden or a
 * quit is posted. Closing it goes through close_request, which hides it.
 */
#include "shell/dialog.h"

#include <FL/Fl.H>

#include "shell/quit.h"
#include "shell/window_manager.h"
#include "ui_base/close_request.h"

namespace kt::ui {

Dialog::Dialog(int w, int h, const char* title, EscapeKey escape) : Fl_Double_Window(w, h, title), escape_(escape) {
    callback(on_window_callback, this);
}

void Dialog::run(Fl_Window* owner) {
    if (owner != nullptr) {
        show_above(this, owner);
    } else {
        show();
    }
    set_title_properties(this);
    while (shown()) {
        // Checked before each wait, so a quit posted while the dialog is open hides it on the next
        // pass.
        if (quit_posted()) {
            hide();
            break;
        }
        Fl::wait();
    }
}

void Dialog::close_request() { hide(); }

void Dialog::on_window_callback(Fl_Widget*, void* data) {
    auto* dialog = static_cast<Dialog*>(data);
    // With EscapeKey::ignored only the Escape key is dropped; other closes still reach
    // close_request.
    if (called_for_escape() && dialog->escape_ == EscapeKey::ignored) return;
    dialog->close_request();
}

}  // namespace kt::ui
