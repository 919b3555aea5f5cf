#include "ui/window_manager.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kt::ui {

void center_on_screen(Fl_Window* window) {
    int sx = 0, sy = 0, sw = 0, sh = 0;
    Fl::screen_work_area(sx, sy, sw, sh);
    window->position(sx + (sw - window->w()) / 2, sy + (sh - window->h()) / 2);
}

void show_above(Fl_Window* dialog, Fl_Window* owner) {
    if (owner == nullptr || !owner->shown()) {
        dialog->show();
        return;
    }
    // FLTK makes a non-modal window transient for the window at the head of its list before
    // mapping it: the owner goes there first. Said again once shown, for when it could not.
    Fl::first_window(owner);
    dialog->set_non_modal();
    dialog->show();
    if (dialog->shown()) XSetTransientForHint(fl_display, fl_xid(dialog), fl_xid(owner));
}

void show_in_task_bar(Fl_Window* window) {
    if (!window->shown() || window->parent() != nullptr) return;
    const Window xid = fl_xid(window);
    const Atom state = XInternAtom(fl_display, "_NET_WM_STATE", False);
    const Atom skip_taskbar = XInternAtom(fl_display, "_NET_WM_STATE_SKIP_TASKBAR", False);
    // The states FLTK wrote, less that one: what a window manager reads as it takes the window.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fl_display, xid, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        const auto* states = reinterpret_cast<const Atom*>(data);
        std::vector<Atom> kept;
        for (unsigned long i = 0; i < count; ++i) {
            if (states[i] != skip_taskbar) kept.push_back(states[i]);
        }
        if (kept.size() != count) {
            XChangeProperty(fl_display, xid, state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(kept.data()), static_cast<int>(kept.size()));
        }
        XFree(data);
    }
    // A window manager that has already taken the window is asked through the root window.
    constexpr long kRemove = 0;
    constexpr long kFromApplication = 1;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = kRemove;
    event.xclient.data.l[1] = static_cast<long>(skip_taskbar);
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = kFromApplication;
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(fl_display);
}

void remove_close_control(Fl_Window* window) {
    if (!window->shown()) return;
    // The Motif hints every common window manager reads: all functions but closing, and the
    // border, title and minimise decorations.
    constexpr long kFunctions = 1, kDecorations = 2;
    constexpr long kResize = 2, kMove = 4, kMinimize = 8;
    constexpr long kBorder = 2, kTitle = 8, kMinimizeBox = 32;
    const long hints[5] = {kFunctions | kDecorations, kMove | kMinimize | kResize, kBorder | kTitle | kMinimizeBox, 0,
                           0};
    const Atom property = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(fl_display, fl_xid(window), property, property, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(hints), 5);
}

void set_title_properties(Fl_Window* window) {
    if (!window->shown() || window->label() == nullptr) return;
    const std::string title = window->label();
    std::string latin1;
    for (std::size_t i = 0; i < title.size();) {
        const auto lead = static_cast<unsigned char>(title[i]);
        if (lead < 0x80) {
            latin1 += static_cast<char>(lead);
            ++i;
        } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < title.size()) {
            latin1 += static_cast<char>(((lead & 0x03) << 6) | (static_cast<unsigned char>(title[i + 1]) & 0x3F));
            i += 2;
        } else {
            latin1 += '?';
            ++i;
            while (i < title.size() && (static_cast<unsigned char>(title[i]) & 0xC0) == 0x80) ++i;
        }
    }
    const Window xid = fl_xid(window);
    const Atom utf8 = XInternAtom(fl_display, "UTF8_STRING", False);
    const Atom net_wm_name = XInternAtom(fl_display, "_NET_WM_NAME", False);
    XChangeProperty(fl_display, xid, net_wm_name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XChangeProperty(fl_display, xid, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
    XFlush(fl_display);
}

void read_toolkit_options_without_a_settings_file() {
    // FLTK reads its options from the system's settings and then from the user's, under
    // $HOME/.fltk, and writes the user's file back when it did not hold them. With no file of
    // the user's, the reading is done with HOME pointing where no folder can be made.
    const char* home = std::getenv("HOME");
    const std::string saved = home != nullptr ? home : "";
    std::error_code ec;
    const bool own_file = home != nullptr && std::filesystem::exists(saved + "/.fltk/fltk.org/fltk.prefs", ec);
    if (!own_file) setenv("HOME", "/dev/null", 1);
    Fl::option(Fl::OPTION_VISIBLE_FOCUS);
    if (own_file) return;
    if (home != nullptr) {
        setenv("HOME", saved.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

}  // namespace kt::ui
