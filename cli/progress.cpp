#include "cli/progress.h"

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>

namespace ktpic {
namespace {

// The work must last this long before the line shows, and the line is redrawn at most this
// often.
constexpr std::chrono::milliseconds SHOW_AFTER{1000};
constexpr std::chrono::milliseconds REDRAW_EVERY{200};

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

ProgressLine::ProgressLine(const char* command, bool quiet)
    : command_(command),
      enabled_(!quiet && isatty(STDERR_FILENO) != 0),
      output_on_terminal_(isatty(STDOUT_FILENO) != 0),
      started_(Clock::now()) {}

void ProgressLine::show(const std::string& text) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    if (now - started_ < SHOW_AFTER || (drawn_ && now - last_drawn_ < REDRAW_EVERY)) return;
    // Whatever standard output holds goes out first, so that the line stands below it.
    std::fflush(stdout);
    std::fprintf(stderr, "\r\033[Kktpic %s: %s", command_, text.c_str());
    std::fflush(stderr);
    drawn_ = true;
    last_drawn_ = now;
}

void ProgressLine::clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

void ProgressLine::clear_before_output() {
    if (output_on_terminal_) clear();
}

double ProgressLine::seconds() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

std::string bytes_and_rate(std::uint64_t bytes, std::optional<std::uint64_t> total, double seconds) {
    std::string text = megabytes(bytes);
    if (total) text += " of " + megabytes(*total);
    text += " MB";
    if (seconds > 0) {
        text += ", " + std::to_string(static_cast<std::uint64_t>(static_cast<double>(bytes) / 1e6 / seconds)) + " MB/s";
    }
    return text;
}

void reuse_freed_memory() {
#if defined(__GLIBC__)
    // A picture's buffer is larger than the size above which the allocator maps memory of its
    // own for each request and unmaps it when freed: every picture would then touch fresh
    // pages, each one a fault that the system fills with zeros first. Taken from the heap and
    // kept there when freed, the buffers of one picture are used again by the next.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

}  // namespace ktpic
