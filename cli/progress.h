#pragma once
// The one-line progress of long work, on standard error. It shows only when standard error is
// a terminal, the command was not asked to be quiet (-q) and the work has lasted about a
// second; it is redrawn in place a few times a second, taken away before anything else is
// printed on the terminal, and never touches standard output.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace ktpic {

class ProgressLine {
  public:
    ProgressLine(const char* command, bool quiet);
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Shows "ktpic COMMAND: TEXT", unless it was drawn a moment ago or the work is young.
    void show(const std::string& text);
    // Takes the line away, when it is drawn.
    void clear();
    // Takes the line away when standard output goes to a terminal too, where it would mix with
    // the lines that come next.
    void clear_before_output();
    // Seconds since the work began.
    double seconds() const;

  private:
    using Clock = std::chrono::steady_clock;
    const char* command_;
    bool enabled_ = false;
    bool output_on_terminal_ = false;
    bool drawn_ = false;
    Clock::time_point started_;
    Clock::time_point last_drawn_;
};

// "144.0 of 300.0 MB, 412 MB/s": the bytes gone through, of how many when it is known, and the
// rate since the start.
std::string bytes_and_rate(std::uint64_t bytes, std::optional<std::uint64_t> total, double seconds);

// Lets freed large buffers be used again for the next picture instead of being handed back to
// the system and asked for afresh, page by page; the largest amount in use at once is the
// same. Commands that go through many pictures call it first.
void reuse_freed_memory();

}  // namespace ktpic
