// Which file chooser answers the program: the desktop's own where the desktop offers one, the
// program's own (file_chooser.h) otherwise.
//
//   1. the desktop portal's file chooser (org.freedesktop.portal.FileChooser on the session
//      bus), when a portal answers there;
//   2. else zenity, else kdialog, when one of them is found on PATH;
//   3. else, or when KTPICTURE_CHOOSER=own, the program's own.
//
// A chooser of the desktop that fails (rather than being cancelled) is not asked again in the
// run; the next one in the list answers instead. While a desktop's chooser is open, the
// program's windows go on drawing but take no input, as they would under a modal chooser.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/file_chooser.h"

namespace kt::ui {

// The chosen file's full path, or nothing when the chooser was cancelled. A chosen file joins
// the recent folders and the desktop's list of recently used files.
std::optional<std::string> choose_file(const ChooserRequest& request);

// Asks every desktop's chooser again, those that failed included (for a new session).
void forget_failed_choosers();

// What a desktop's chooser answered.
struct OutsideAnswer {
    enum class Kind {
        chosen,       // `path` was chosen
        cancelled,    // the person cancelled, or the program was asked to quit meanwhile
        unavailable,  // there is no such chooser, or it failed: `why`
    };
    Kind kind = Kind::unavailable;
    std::string path;
    std::string why;
};

// Asks the desktop portal's file chooser over the session bus.
OutsideAnswer ask_portal_chooser(const ChooserRequest& request);

// The desktop's chooser programs.
enum class ChooserProgram { zenity, kdialog };

// The arguments `program` (found at `path`) is run with for `request`; `parent` is the X
// window it should stand above (0: none).
std::vector<std::string> chooser_program_arguments(ChooserProgram program, const std::string& path,
                                                   const ChooserRequest& request, unsigned long parent);

// Runs the chooser program at `path` (never through a shell) and reads its answer: the path it
// prints, its exit status 1 for a cancel.
OutsideAnswer ask_chooser_program(ChooserProgram program, const std::string& path, const ChooserRequest& request);

// The full path of the executable `name` on PATH; empty when there is none.
std::string find_on_path(const std::string& name);

// Runs the program's event loop until `finished()` is true, the windows drawing but taking no
// input; `fd`, when not -1, wakes the loop when it can be read. False when the program was
// asked to quit first.
bool wait_for_outside_chooser(bool (*finished)(void*), void* data, int fd);

// The X window id of `window`, 0 when it is not shown.
unsigned long window_id(Fl_Window* window);

}  // namespace kt::ui
