// ktpicture: the desktop program. It starts the music, builds the main dialog with the panel
// inside it, and then runs the one loop of the program: handle what the window system sent,
// draw one frame of the panel, pause, until Quit. Every dialog and the riddle run inside the
// handling step, so while one of them is open the panel stands still and the music plays on.
// A generation or a drop's extraction runs on a thread of its own (worker.h): the loop goes on
// drawing meanwhile, and Quit stops the run before the program ends.
#include <FL/Fl.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/x.H>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/cipher.h"
#include "cracktro/clock.h"
#include "cracktro/panel.h"
#include "music/music.h"
#include "resources/resources.h"
#include "shell/main_dialog.h"
#include "shell/quit.h"

namespace {

// What the program returns: 0xDEAD, of which the shell sees the low byte, 173.
constexpr int EXIT_STATUS = 57005;

// One frame every 16 ms, about 60 a second; when a frame used up its budget, a shorter pause
// still lets the rest of the machine run.
constexpr auto FRAME_BUDGET = std::chrono::milliseconds(16);
constexpr auto SPENT_PAUSE = std::chrono::milliseconds(10);

void request_quit(void*) { kt::post_quit(); }

int usage(std::FILE* out, int status) {
    std::fputs(
        "usage: ktpicture [--frames N] [--seconds S] [--] [FILE...]\n"
        "       ktpicture --help | --version\n"
        "The KT Picture desktop program: turns any file into pictures.\n"
        "Without a display, use ktpic, which does the same work on the command line (ktpic --help).\n"
        "\n"
        "  FILE          a picture that carries files: they are written back next to it, as when\n"
        "                it is dropped on the window; any other file: chosen, ready for \"Générer !\"\n"
        "                (Enter), its pictures made next to it\n"
        "  -h, --help    this help\n"
        "  --version     the version\n"
        "  --frames N    for measuring: quits after N frames of the panel\n"
        "  --seconds S   for measuring: quits after S seconds\n"
        "                (either prints when the first frame was drawn and how many were)\n"
        "  --            what follows is a FILE, even when it begins with '-'\n",
        out);
    return status;
}

// What the measuring options ask for; 0 is no limit.
struct RunLimits {
    long frames = 0;
    double seconds = 0;
    bool any() const { return frames > 0 || seconds > 0; }
};

}  // namespace

int main(int argc, char** argv) {
    RunLimits limits;
    std::vector<std::string> files;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (options_done || arg[0] != '-' || arg[1] == '\0') {
            files.emplace_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options_done = true;
            continue;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) return usage(stdout, 0);
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("ktpicture %s\n", KTPICTURE_VERSION);
            return 0;
        }
        if (std::strcmp(arg, "--frames") == 0 && value != nullptr && (limits.frames = std::atol(value)) > 0) {
            ++i;
        } else if (std::strcmp(arg, "--seconds") == 0 && value != nullptr && (limits.seconds = std::atof(value)) > 0) {
            ++i;
        } else {
            std::fprintf(stderr, "ktpicture: unknown or incomplete argument '%s'\n", arg);
            return usage(stderr, 2);
        }
    }

    // Without a display there is nothing to show: say where the same work can be done.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* name = XDisplayName(nullptr);
        std::fprintf(stderr,
                     "ktpicture: cannot open the display '%s'. ktpicture needs a graphical session;\n"
                     "ktpic does the same work without one (ktpic --help).\n",
                     name != nullptr ? name : "");
        return 1;
    }
    fl_open_display(display);

    // The software GL path allocates and frees a panel-sized buffer at every swap; with these
    // thresholds the C library keeps that memory instead of handing it back to the system and
    // faulting it in again sixty times a second.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 16 << 20);

    // The music first; a module that does not load leaves the program silent. The sound
    // library must leave the interrupt and termination signals to their usual meaning.
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
    kt::music_init(kt::MUSIC_DEFAULT_DEVICE, kt::MUSIC_FREQUENCY);
    if (kt::music_load(kt::find_resource(kt::RESOURCE_MUSIC), kt::MUSIC_LOOP)) kt::music_play();

    // The main dialog, and with it the panel inside its host control.
    // The files named on the command line are taken before the window shows, so that a key
    // pressed as soon as it appears already finds them.
    kt::MainDialog dialog;
    if (!files.empty()) dialog.open_files(files);
    kt::create_cracktro_window(dialog.panel_host());
    dialog.show();
    dialog.control(kt::CONTROL_FILE)->take_focus();
    Fl::check();

    Fl_Gl_Window* panel = kt::find_cracktro_window(dialog.panel_host());
    if (panel != nullptr) kt::set_cracktro_quit_request(panel, request_quit, nullptr);
    auto previous_mark = std::chrono::steady_clock::now();
    // Without a panel or a GL context the program runs on without drawing.
    const bool drawing = panel != nullptr && kt::create_gl_context(panel);
    if (drawing) kt::init_cracktro(panel);

    long frames = 0;
    std::int32_t first_frame_ms = -1;
    for (;;) {
        Fl::check();
        if (drawing && panel->visible_r()) {
            kt::render_cracktro_frame(panel);
            if (++frames == 1) first_frame_ms = kt::process_clock_ms();
        }
        const auto mark = std::chrono::steady_clock::now();
        const auto spent = mark - previous_mark;
        std::this_thread::sleep_for(spent < FRAME_BUDGET ? FRAME_BUDGET - spent : SPENT_PAUSE);
        previous_mark = std::chrono::steady_clock::now();
        if ((limits.frames > 0 && frames >= limits.frames) ||
            (limits.seconds > 0 && kt::process_clock_ms() >= limits.seconds * 1000)) {
            kt::post_quit();
        }
        if (kt::quit_posted()) break;
    }
    // A run still going stops at its next picture and takes its pictures away.
    dialog.stop_work();
    if (limits.any()) std::printf("ktpicture: first frame at %d ms, %ld frames\n", first_frame_ms, frames);

    kt::music_free();
    if (panel != nullptr) kt::release_gl_context(panel);
    return EXIT_STATUS;
}
