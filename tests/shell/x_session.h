// What the window tests share besides the X server and programs of tests/support: scripts of
// real key strokes and clicks (xdotool) run while the test's windows keep handling events.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "tests/support/x_server.h"

namespace kttest {

struct ScriptResult {
    int status = -1;  // the script's exit status; -1 when it was stopped at its deadline
    std::string output;
};

// The shell functions every script may use, each taking a window title as a regular expression
// (anchor it):
//   win T              the id of the visible window titled T, waiting up to 30 s for it
//   child W            the first child window of W, waiting up to 10 s for one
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

// A virtual X server for a whole test program, with FLTK connected to it (the connection stays
// open until the process ends, as FLTK expects):
//   ::testing::AddGlobalTestEnvironment(new kttest::FltkDisplay);
class FltkDisplay : public ::testing::Environment {
  public:
    void SetUp() override;
    void TearDown() override { display_.reset(); }

  private:
    std::unique_ptr<VirtualDisplay> display_;
};

// A path quoted for the shell.
std::string shell_quote(const std::string& text);

}  // namespace kttest
