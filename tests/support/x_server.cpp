/*
 * Starts and ends the child processes that window tests need: an Xvfb server, whose display number
 * is read from a pipe and exported as DISPLAY, and background programs whose output goes to files.
 * Both are started with posix_spawn and reaped with waitpid after a kill in their destructors, so
 * no zombie remains. A pid of zero or less means the process never started or was already reaped.
 * Program::wait clears the pid once it reaps the child, so the destructor does not signal it
 * again.
 */
#include "tests/support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace kttest {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers borrow from `args`, which must outlive the result; the trailing null ends the array
// as exec expects.
std::vector<char*> c_args(const std::vector<std::string>& args) {
    std::vector<char*> out;
    for (const std::string& arg : args) out.push_back(const_cast<char*>(arg.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
    // Xvfb picks a free display number itself and writes it on the descriptor given.
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 3 in the child is the pipe's write end, matching "-displayfd 3" below.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> argv = c_args(args);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Closing our copy of the write end lets read see end of file once Xvfb exits, instead of
    // blocking.
    close(fds[1]);
    // The number comes once the server accepts connections; give up after 20 seconds.
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // Each poll waits at most 200 ms so the deadline is checked. A poll error, a failed read or a
    // newline ends the loop; "99\n" gives the name ":99".
    while (pid_ > 0 && Clock::now() < deadline && poll(&ready, 1, 200) >= 0) {
        if (!(ready.revents & (POLLIN | POLLHUP))) continue;
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    // Without a number the server is unusable: it is killed and reaped so running() reports false.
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
    // The current directory belongs to the whole process; the child inherits it at the spawn, and
    // it is restored right after.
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
    if (pid_ <= 0) return NOT_ENDED;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    int raw = 0;
    while (Clock::now() < deadline) {
        // Only once the child has ended does waitpid return its pid. A child ended by a signal
        // also gives NOT_ENDED.
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(raw) ? WEXITSTATUS(raw) : NOT_ENDED;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return NOT_ENDED;
}

}  // namespace kttest
