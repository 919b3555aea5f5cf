#include "shell/dialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include "shell/quit.h"
#include "shell/window_manager.h"

namespace kt::ui {

void run_dialog(Fl_Window* window, Fl_Window* owner) {
    if (owner != nullptr) {
        show_above(window, owner);
    } else {
        window->show();
    }
    while (window->shown()) {
        if (quit_posted()) {
            window->hide();
            break;
        }
        Fl::wait();
    }
}

}  // namespace kt::ui
