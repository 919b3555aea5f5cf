// The desktop's chooser programs, zenity and kdialog: run with an argument vector (never a
// shell), their standard output read while the program's loop goes on. Both print the chosen
// path and a newline and end with status 0; status 1 is a cancel; any other status, or an end
// by a signal, is a failure.
#include <FL/Fl.H>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ui/desktop_chooser.h"

extern char** environ;

namespace kt::ui {
namespace {

namespace fs = std::filesystem;

// A path is short; more output than this is not an answer.
constexpr std::size_t kMostOutput = 64 * 1024;
constexpr int kStatusCancelled = 1;

// The folder a chooser starts in, or the start file's path when it names one in a folder.
std::string start_path(const ChooserRequest& request) {
    std::error_code ec;
    if (request.start.empty()) return fs::current_path(ec).string() + "/";
    const fs::path start = fs::absolute(request.start, ec);
    if (ec || !fs::is_directory(start.parent_path(), ec)) return fs::current_path(ec).string() + "/";
    return start.string();
}

struct Run {
    pid_t pid = -1;
    int out = -1;
    std::string output;
    bool too_long = false;
    bool ended = false;
    int status = 0;
};

bool run_done(void* data) {
    auto* run = static_cast<Run*>(data);
    // Reads what is there without waiting, then looks whether the program has ended.
    char buffer[4096];
    while (run->out >= 0) {
        const ssize_t n = ::read(run->out, buffer, sizeof buffer);
        if (n > 0) {
            if (run->output.size() + static_cast<std::size_t>(n) > kMostOutput) {
                run->too_long = true;
            } else {
                run->output.append(buffer, static_cast<std::size_t>(n));
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        // The end of its output.
        Fl::remove_fd(run->out);
        ::close(run->out);
        run->out = -1;
    }
    if (!run->ended && ::waitpid(run->pid, &run->status, WNOHANG) == run->pid) run->ended = true;
    return run->ended && run->out < 0;
}

}  // namespace

std::vector<std::string> chooser_program_arguments(ChooserProgram program, const std::string& path,
                                                   const ChooserRequest& request, unsigned long parent) {
    const std::string pattern = request.pattern.empty() ? "*" : request.pattern;
    const std::string start = start_path(request);
    std::vector<std::string> args{path};
    if (program == ChooserProgram::zenity) {
        args.push_back("--file-selection");
        args.push_back("--title=" + request.title);
        if (!request.must_exist) args.push_back("--save");
        args.push_back("--filename=" + start);
        args.push_back("--file-filter=" + request.filter_name + " | " + pattern);
    } else {
        args.push_back("--title");
        args.push_back(request.title);
        if (parent != 0) {
            args.push_back("--attach");
            args.push_back(std::to_string(parent));
        }
        args.push_back(request.must_exist ? "--getopenfilename" : "--getsavefilename");
        args.push_back(start);
        args.push_back(request.filter_name + " (" + pattern + ")");
    }
    return args;
}

OutsideAnswer ask_chooser_program(ChooserProgram program, const std::string& path, const ChooserRequest& request) {
    OutsideAnswer answer;
    const std::vector<std::string> args = chooser_program_arguments(program, path, request, window_id(request.parent));
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        answer.why = std::strerror(errno);
        return answer;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    // The toolkits' chatter on standard error is none of the person's business.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    Run run;
    const int spawned = ::posix_spawn(&run.pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    if (spawned != 0) {
        ::close(pipe_ends[0]);
        answer.why = std::strerror(spawned);
        return answer;
    }
    run.out = pipe_ends[0];
    ::fcntl(run.out, F_SETFL, ::fcntl(run.out, F_GETFL) | O_NONBLOCK);

    const int watched = run.out;
    if (!wait_for_outside_chooser(run_done, &run, watched)) {
        // The program is quitting: the chooser goes away with it.
        ::kill(run.pid, SIGTERM);
        if (!run.ended) ::waitpid(run.pid, &run.status, 0);
        if (run.out >= 0) ::close(run.out);
        return {OutsideAnswer::Kind::cancelled, "", ""};
    }

    if (!WIFEXITED(run.status)) {
        answer.why = "ended by signal " + std::to_string(WTERMSIG(run.status));
        return answer;
    }
    const int status = WEXITSTATUS(run.status);
    if (status == kStatusCancelled) return {OutsideAnswer::Kind::cancelled, "", ""};
    if (status != 0) {
        answer.why = "exit status " + std::to_string(status);
        return answer;
    }
    const std::string chosen = run.output.substr(0, run.output.find('\n'));
    if (run.too_long || chosen.empty() || chosen[0] != '/') {
        answer.why = "an answer that is not a full path";
        return answer;
    }
    return {OutsideAnswer::Kind::chosen, chosen, ""};
}

}  // namespace kt::ui
