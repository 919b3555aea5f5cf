/*
 * Picks and runs a file chooser. It tries the portal first, then zenity and kdialog found on PATH,
 * and falls back to the program's own chooser when all of these are unavailable. A chooser that
 * fails is marked in a record shared across the process, so later calls skip it until
 * forget_failed_choosers clears the record. While an outside chooser runs,
 * wait_for_outside_chooser installs an event dispatch that drops input and lets the loop wake on a
 * readable fd. It puts back the previous dispatch before returning.
 */
#include "ui/desktop_chooser.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kt::ui {
namespace {

// The longest pause of the loop while a desktop's chooser is open, when nothing wakes it.
constexpr double kLongestPause = 0.1;

// Every chooser of the desktop that failed in this run is skipped from then on.
struct Failed {
    // Each flag is set only when that chooser answered unavailable; a cancel sets none of them.
    bool portal = false;
    bool zenity = false;
    bool kdialog = false;
};
// A function-local static made on first use, so every call in the run shares one record.
Failed& failed() {
    static Failed f;
    return f;
}

// Input that would reach the program's windows while a desktop's chooser is open.
bool is_input(int event) {
    // FL_CLOSE is in the list, so a window's close request is dropped too while the outside
    // chooser is open.
    switch (event) {
        case FL_PUSH:
        case FL_RELEASE:
        case FL_DRAG:
        case FL_MOUSEWHEEL:
        case FL_KEYBOARD:
        case FL_KEYUP:
        case FL_SHORTCUT:
        case FL_DND_ENTER:
        case FL_DND_DRAG:
        case FL_DND_RELEASE:
        case FL_DND_LEAVE:
        case FL_PASTE:
        case FL_CLOSE:
            return true;
        default:
            return false;
    }
}

// For input it returns 0, as though no widget took the event. Every other event, such as FL_MOVE,
// FL_FOCUS or FL_ENTER, goes through FLTK's usual handling.
int without_input(int event, Fl_Window* window) { return is_input(event) ? 0 : Fl::handle_(event, window); }

// Does nothing: a readable fd only needs to end Fl::wait early so that `finished` is checked
// again.
void wake(int, void*) {}

// Says on standard error why a desktop's chooser was left for the next one.
void tell_unavailable(const char* which, const OutsideAnswer& answer) {
    std::fprintf(stderr, "ktpicture: %s did not answer (%s); another chooser is used\n", which,
                 answer.why.empty() ? "no reason given" : answer.why.c_str());
}

}  // namespace

bool wait_for_outside_chooser(bool (*finished)(void*), void* data, int fd) {
    Fl_Event_Dispatch previous = Fl::event_dispatch();
    Fl::event_dispatch(without_input);
    // The fd is removed again before returning; closing it stays the caller's job.
    if (fd >= 0) Fl::add_fd(fd, FL_READ, wake);
    bool quit = false;
    while (!finished(data)) {
        if (quit_asked()) {
            quit = true;
            break;
        }
        // Waits at most kLongestPause, so `finished` and the quit test are polled even when no
        // event or output arrives.
        Fl::wait(kLongestPause);
    }
    if (fd >= 0) Fl::remove_fd(fd, FL_READ);
    Fl::event_dispatch(previous);
    return !quit;
}

unsigned long window_id(Fl_Window* window) {
    // A hidden window has no X window to attach the chooser to.
    if (window == nullptr || !window->shown()) return 0;
    return static_cast<unsigned long>(fl_xid(window));
}

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    // A name that contains '/' is refused rather than looked up, and so is any lookup when PATH is
    // unset.
    if (path == nullptr || name.empty() || name.find('/') != std::string::npos) return "";
    std::string_view rest = path;
    for (;;) {
        const std::size_t colon = rest.find(':');
        // An empty entry is the current folder.
        std::string candidate(colon == 0 || rest.empty() ? std::string_view(".") : rest.substr(0, colon));
        candidate += '/';
        candidate += name;
        struct stat st {};
        // The candidate must be a regular file that this process can execute, so an executable
        // folder is skipped.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        // The last entry has no colon after it, so the search ends after trying it.
        if (colon == std::string_view::npos) return "";
        rest.remove_prefix(colon + 1);
    }
}

void forget_failed_choosers() { failed() = Failed{}; }

std::optional<std::string> choose_file(const ChooserRequest& request) {
    const char* setting = std::getenv("KTPICTURE_CHOOSER");
    // Only the exact value "own" skips the desktop's choosers.
    const bool own_only = setting != nullptr && std::strcmp(setting, "own") == 0;
    OutsideAnswer answer;
    if (!own_only && !failed().portal) {
        answer = ask_portal_chooser(request);
        if (answer.kind == OutsideAnswer::Kind::unavailable) {
            failed().portal = true;
            // A desktop without a portal is no news; a portal that failed is.
            if (!answer.why.empty()) tell_unavailable("the desktop portal's file chooser", answer);
        }
    }
    const struct {
        ChooserProgram program;
        const char* name;
        // A pointer to member, so one loop can set the right flag in the shared record.
        bool Failed::*flag;
    } programs[] = {{ChooserProgram::zenity, "zenity", &Failed::zenity},
                    {ChooserProgram::kdialog, "kdialog", &Failed::kdialog}};
    for (const auto& p : programs) {
        // Any kind other than unavailable means an earlier chooser chose a file or was cancelled.
        // Every later chooser is then skipped, so a cancel never falls through to the next one.
        if (own_only || answer.kind != OutsideAnswer::Kind::unavailable || failed().*p.flag) continue;
        const std::string path = find_on_path(p.name);
        if (path.empty()) continue;
        answer = ask_chooser_program(p.program, path, request);
        if (answer.kind == OutsideAnswer::Kind::unavailable) {
            failed().*p.flag = true;
            tell_unavailable(p.name, answer);
        }
    }

    std::optional<std::string> chosen;
    switch (answer.kind) {
        case OutsideAnswer::Kind::chosen:
            chosen = answer.path;
            break;
        case OutsideAnswer::Kind::cancelled:
            break;
        case OutsideAnswer::Kind::unavailable:
            // Only here does the program's own chooser open; what it chooses is remembered like
            // any other answer.
            chosen = choose_own_file(request);
            break;
    }
    // A cancel remembers nothing.
    if (chosen) remember_chosen_file(*chosen);
    return chosen;
}

}  // namespace kt::ui
