// A virtual X server for the tests that open real windows: Xvfb on a display it picks for
// itself, with a 24-bit screen (at depth 8 FLTK finds no GL visual). DISPLAY points at it
// while it runs; it is ended by its process id.
#pragma once

#include <sys/types.h>

#include <string>

namespace kttest {

class Xvfb {
  public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    bool ok() const { return pid_ > 0 && !display_.empty(); }
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// Starts a program with this process's environment; its id, or -1.
pid_t start_program(const std::string& path, const char* const* argv);

// Waits for a program started above to end, killing it (by its id) if it outlives
// `timeout_seconds`. Returns its exit status, or -1 when it was killed or died of a signal.
int wait_program(pid_t pid, double timeout_seconds);

}  // namespace kttest
