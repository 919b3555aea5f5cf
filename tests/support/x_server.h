#pragma once
// Tests that open real windows: a virtual X server of their own, and programs started in the
// background and ended by their process id.
#include <sys/types.h>

#include <string>
#include <vector>

namespace kttest {

// Xvfb on a free display number, 1280 x 1024 at 24 bits (at depth 8 FLTK finds no GL visual);
// DISPLAY names it while it runs. Ended by its process id.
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
    // `argv[0]` is the program's path; `directory` becomes its current directory; its standard
    // output and error go to `output_prefix` + ".out" and ".err".
    Program(const std::vector<std::string>& argv, const std::string& directory, const std::string& output_prefix);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    // What wait() gives for a program still running, or ended by a signal: no exit status.
    static constexpr int NOT_ENDED = -1;
    // Waits up to `seconds` for the program to end; its exit status, or NOT_ENDED.
    int wait(double seconds);
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

}  // namespace kttest
