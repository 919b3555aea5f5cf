// What the window tests share: a virtual X server of their own, a program started and ended by
// its process id, and scripts of real key strokes and clicks (xdotool) run while the test's
// windows keep handling events.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kttest {

// Xvfb on a free display number, 1280 x 1024 at 24 bits; DISPLAY names it while it runs.
class VirtualDisplay {
  public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    bool running() const { return pid_ > 0; }
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// A program started in the background with its output in files; ended by its id.
class Program {
  public:
    // `argv[0]` is the program's path; `directory` becomes its current directory.
    Program(const std::vector<std::string>& argv, const std::string& directory, const std::string& output_prefix);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    // Waits up to `seconds` for the program to end; its exit status, or -1 (still running or
    // killed by a signal).
    int wait(double seconds);
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

struct ScriptResult {
    int status = -1;  // the script's exit status; -1 when it was stopped at its deadline
    std::string output;
};

// The shell functions every script may use, each taking a window title as a regular expression
// (anchor it):
//   win T              the id of the visible window titled T, waiting up to 10 s for it
//   keys T KEY...      focuses T and presses the keys (xdotool key names)
//   typein T TEXT      focuses T and types the text
//   click T X Y        clicks at X,Y inside T
//   close_request T    sends T a WM_DELETE_WINDOW close request, as a window manager does
//   present T / gone T fails unless T is visible / unless T disappears within 5 s
std::string script_functions();

// Runs `body` (after script_functions()) with bash. While it runs, this process's FLTK windows
// handle their events, nested dialog loops included. At the deadline the script is killed and
// every window of this process hidden, which ends any dialog loop.
ScriptResult run_script_pumping(const std::string& body, double seconds = 60);

// Runs `body` the same way without FLTK: for tests of another process.
ScriptResult run_script(const std::string& body, double seconds = 60);

// A path quoted for the shell.
std::string shell_quote(const std::string& text);

}  // namespace kttest
