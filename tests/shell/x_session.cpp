#include "tests/shell/x_session.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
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

extern char** environ;

namespace kttest {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> c_args(const std::vector<std::string>& args) {
    std::vector<char*> out;
    for (const std::string& arg : args) out.push_back(const_cast<char*>(arg.c_str()));
    out.push_back(nullptr);
    return out;
}

// Starts bash on the script with its output in `output`.
pid_t start_script(const std::string& body, const std::string& output) {
    const std::string script = script_functions() + body;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args = {"bash", "-c", script};
    std::vector<char*> argv = c_args(args);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "bash", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string scratch_file(const char* what) {
    return (std::filesystem::temp_directory_path() /
            ("kt_" + std::string(what) + "_" + std::to_string(getpid()) + "_" + std::to_string(rand())))
        .string();
}

// The state the FLTK timer watches while a script runs.
struct Watch {
    pid_t pid;
    Clock::time_point deadline;
    bool done = false;
    int status = -1;
};

// Hidden windows end every dialog loop that is waiting for them.
void hide_all_windows(void*) {
    while (Fl_Window* window = Fl::first_window()) window->hide();
}

// A script that ended with a dialog still open leaves the test inside that dialog's loop: a
// moment later every window is hidden, so that the test goes on and reports it.
constexpr double kGrace = 3;

void watch_script(void* data) {
    auto* watch = static_cast<Watch*>(data);
    int raw = 0;
    if (waitpid(watch->pid, &raw, WNOHANG) == watch->pid) {
        watch->done = true;
        watch->status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        Fl::add_timeout(kGrace, hide_all_windows);
        return;
    }
    if (Clock::now() > watch->deadline) {
        kill(watch->pid, SIGKILL);
        waitpid(watch->pid, &raw, 0);
        watch->done = true;
        watch->status = -1;
        hide_all_windows(nullptr);
        return;
    }
    Fl::repeat_timeout(0.02, watch_script, data);
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
    // Xvfb picks a free display number itself and writes it on the descriptor given.
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> argv = c_args(args);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        return;
    }
    name_ = ":" + number;
    setenv("DISPLAY", name_.c_str(), 1);
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

Program::Program(const std::vector<std::string>& argv, const std::string& directory, const std::string& output_prefix) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string out = output_prefix + ".out", err = output_prefix + ".err";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The program starts in `directory`: change there around the spawn.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    std::vector<char*> args = c_args(argv);
    if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    std::filesystem::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
}

Program::~Program() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

int Program::wait(double seconds) {
    if (pid_ <= 0) return -1;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    int raw = 0;
    while (Clock::now() < deadline) {
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

std::string script_functions() {
    return R"(set -euo pipefail
win() { local w; w=$(timeout 10 xdotool search --sync --onlyvisible --name "$1" | sed -n 1p) || { echo "no window: $1"; return 1; }; echo "$w"; }
focus_on() { timeout 5 xdotool windowfocus --sync "$1"; }
keys() { local w; w=$(win "$1"); shift; focus_on "$w"; xdotool key --delay 60 "$@"; }
typein() { local w; w=$(win "$1"); focus_on "$w"; xdotool type --delay 20 "$2"; }
click() { local w; w=$(win "$1"); xdotool mousemove --window "$w" "$2" "$3" click 1; }
close_request() { local w; w=$(win "$1"); "$KT_CLOSE_REQUEST" "$w"; }
present() { xdotool search --onlyvisible --name "$1" >/dev/null || { echo "missing: $1"; return 1; }; }
gone() { for _ in $(seq 100); do xdotool search --onlyvisible --name "$1" >/dev/null || return 0; sleep 0.05; done; echo "still there: $1"; return 1; }
)";
}

ScriptResult run_script_pumping(const std::string& body, double seconds) {
    const std::string output = scratch_file("script");
    Watch watch{start_script(body, output),
                Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))};
    ScriptResult result;
    if (watch.pid <= 0) return result;
    Fl::add_timeout(0.02, watch_script, &watch);
    while (!watch.done) Fl::wait(0.05);
    Fl::remove_timeout(watch_script, &watch);
    Fl::remove_timeout(hide_all_windows);
    result.status = watch.status;
    result.output = slurp(output);
    std::filesystem::remove(output);
    return result;
}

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
            waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result.output = slurp(output);
    std::filesystem::remove(output);
    return result;
}

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace kttest
