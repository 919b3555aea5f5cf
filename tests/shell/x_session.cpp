/*
 * Runs bash scripts of xdotool commands against windows on the virtual display and returns their
 * exit status and output. start_script prepends script_functions() to the body, gives bash
 * /dev/null as input and sends standard output and error to a scratch file. run_script_pumping
 * keeps FLTK handling events while a repeating timeout, watch_script, polls the child through a
 * Watch on the stack. run_script polls with plain sleeps instead. When the script ends or its
 * deadline passes, the windows are hidden, so that any dialog loop returns and the pumping loop
 * can see that it is done.
 */
#include "tests/shell/x_session.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Passed to posix_spawnp so that the script inherits this process's environment, including the
// KT_CLOSE_REQUEST that close_request calls.
extern char** environ;

namespace kttest {
namespace {

using Clock = std::chrono::steady_clock;

// Starts bash on the script with its output in `output`.
pid_t start_script(const std::string& body, const std::string& output) {
    const std::string script = script_functions() + body;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in order, so descriptor 1 is already the output file when it is copied to
    // 2; bash errors and the functions' messages land in result.output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawnp takes non-const char* arguments, so writable copies are made; they outlive the
    // call.
    std::string bash = "bash", option = "-c", text = script;
    char* argv[] = {bash.data(), option.data(), text.data(), nullptr};
    pid_t pid = -1;
    // A failed spawn gives -1, and the callers, which test pid <= 0, then return a status of -1
    // and empty output.
    if (posix_spawnp(&pid, "bash", &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process id and rand() are in the name so that parallel test processes and repeated calls use
// different files.
std::string scratch_file(const char* what) {
    return (std::filesystem::temp_directory_path() /
            ("kt_" + std::string(what) + "_" + std::to_string(getpid()) + "_" + std::to_string(rand())))
        .string();
}

// The state the FLTK timer watches while a script runs.
struct Watch {
    // The child that watch_script reaps.
    pid_t pid;
    Clock::time_point deadline;
    // Set once the child has been reaped or killed; the pumping loop ends on it.
    bool done = false;
    // The exit code, or -1 when a signal ended the script or the deadline passed.
    int status = -1;
};

// Hidden windows end every dialog loop that is waiting for them.
void hide_all_windows(void*) {
    while (Fl_Window* window = Fl::first_window()) window->hide();
}

// A script that ended with a dialog still open leaves the test inside that dialog's loop: a
// moment later every window is hidden, so that the test goes on and reports it.
constexpr double kGrace = 3;

// Reschedules itself every 0.02 s until the child ends or the deadline passes, so it only ever
// runs from inside Fl::wait.
void watch_script(void* data) {
    auto* watch = static_cast<Watch*>(data);
    int raw = 0;
    // With WNOHANG, waitpid returns 0 while the script still runs.
    if (waitpid(watch->pid, &raw, WNOHANG) == watch->pid) {
        watch->done = true;
        watch->status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        // Hiding is delayed by kGrace and not done at once; if no dialog is left open, the caller
        // removes this timeout before it fires.
        Fl::add_timeout(kGrace, hide_all_windows);
        return;
    }
    if (Clock::now() > watch->deadline) {
        kill(watch->pid, SIGKILL);
        // The blocking wait reaps the killed child so that no zombie stays behind.
        waitpid(watch->pid, &raw, 0);
        watch->done = true;
        watch->status = -1;
        hide_all_windows(nullptr);
        return;
    }
    // repeat_timeout measures from this timeout's due time, which keeps the 0.02 s period steady.
    Fl::repeat_timeout(0.02, watch_script, data);
}

}  // namespace

// With set -euo pipefail, the first failing function ends the script with a non-zero status, after
// echoing why into the output.
std::string script_functions() {
    return R"(set -euo pipefail
win() { local w; w=$(timeout 30 xdotool search --sync --onlyvisible --name "$1" | sed -n 1p) || { echo "no window: $1"; return 1; }; echo "$w"; }
focus_on() { timeout 10 xdotool windowfocus --sync "$1"; }
keys() { local w; w=$(win "$1"); shift; focus_on "$w"; xdotool key --delay 60 "$@"; }
typein() { local w; w=$(win "$1"); focus_on "$w"; xdotool type --delay 20 "$2"; }
click() { local w; w=$(win "$1"); xdotool mousemove --window "$w" "$2" "$3" click 1; }
close_request() { local w; w=$(win "$1"); "$KT_CLOSE_REQUEST" "$w"; }
present() { xdotool search --onlyvisible --name "$1" >/dev/null || { echo "missing: $1"; return 1; }; }
# The first child window of a window, waited for: a window may be mapped before its children.
child() { local c; for _ in $(seq 200); do c=$(xwininfo -children -id "$1" | awk '/^ +0x/ { print $1; exit }' || true); [ -n "$c" ] && { echo "$c"; return 0; }; sleep 0.05; done; echo "no child window"; return 1; }
gone() { for _ in $(seq 100); do xdotool search --onlyvisible --name "$1" >/dev/null || return 0; sleep 0.05; done; echo "still there: $1"; return 1; }
)";
}

// If Xvfb fails, the ASSERT returns from SetUp before fl_open_display connects FLTK to a display
// that does not exist.
void FltkDisplay::SetUp() {
    display_ = std::make_unique<VirtualDisplay>();
    ASSERT_TRUE(display_->running()) << "Xvfb did not start";
    fl_open_display();
}

// Timeouts are global in FLTK, so a dialog's nested loop also runs watch_script, and the script is
// watched even while a modal dialog waits.
ScriptResult run_script_pumping(const std::string& body, double seconds) {
    const std::string output = scratch_file("script");
    Watch watch{start_script(body, output),
                Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))};
    ScriptResult result;
    // No timer is set when the spawn failed, so the result keeps status -1 and empty output.
    if (watch.pid <= 0) return result;
    Fl::add_timeout(0.02, watch_script, &watch);
    while (!watch.done) Fl::wait(0.05);
    // Both timeouts are removed because Watch lives on this stack and a late hide_all_windows
    // would hide the next test's windows.
    Fl::remove_timeout(watch_script, &watch);
    Fl::remove_timeout(hide_all_windows);
    result.status = watch.status;
    result.output = slurp(output);
    std::filesystem::remove(output);
    return result;
}

// Same deadline and status rules as run_script_pumping, but it sleeps 20 ms between polls and
// handles no FLTK events.
ScriptResult run_script(const std::string& body, double seconds) {
    const std::string output = scratch_file("script");
    ScriptResult result;
    const pid_t pid = start_script(body, output);
    if (pid <= 0) return result;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    int raw = 0;
    for (;;) {
        if (waitpid(pid, &raw, WNOHANG) == pid) {
            result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            break;
        }
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Kills and reaps the child; status stays -1.
            waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result.output = slurp(output);
    std::filesystem::remove(output);
    return result;
}

// Each single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace kttest
