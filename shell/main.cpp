// ktpicture: the desktop program. It starts the music, builds the main dialog with the panel
// inside it, and then runs the one loop of the program: handle what the window system sent,
// draw one frame of the panel, pause, until Quit. Every dialog and the riddle run inside the
// handling step, so while one of them is open the panel stands still and the music plays on.
// A generation or a drop's extraction runs on a thread of its own (worker.h): the loop goes on
// drawing meanwhile, and Quit stops the run before the program ends.
#include <FL/Fl.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/x.H>
#include <getopt.h>
#include <malloc.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/cipher.h"
#include "core/output.h"
#include "cracktro/clock.h"
#include "cracktro/panel.h"
#include "music/music.h"
#include "resources/resources.h"
#include "shell/main_dialog.h"
#include "shell/quit.h"
#include "ui/window_manager.h"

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
        "usage: ktpicture [--own-chooser] [--seal] [--frames N] [--seconds S] [--] [FILE...]\n"
        "       ktpicture --help | --version\n"
        "The KT Picture desktop program: turns any file into pictures.\n"
        "Without a display, use ktpic, which does the same work on the command line (ktpic --help).\n"
        "\n"
        "  FILE          a picture that carries files: they are written back next to it, as when\n"
        "                it is dropped on the window; any other file: chosen, ready for \"Générer !\"\n"
        "                (Enter), its pictures made next to it\n"
        "  -h, --help    this help\n"
        "  --version     the version\n"
        "  --own-chooser the program's own file chooser, never the desktop's (as the setting\n"
        "                KTPICTURE_CHOOSER=own does)\n"
        "  --seal        \"Générer !\" seals the pictures with the password field's text\n"
        "                (encrypted and authenticated; the field must not be empty) instead of\n"
        "                the format's own scrambling; dropped pictures, sealed or not, read as always\n"
        "  --frames N    for measuring: quits after N frames of the panel\n"
        "  --seconds S   for measuring: quits after S seconds\n"
        "                (either prints when the first frame was drawn and how many were)\n"
        "  --            what follows is a FILE, even when it begins with '-'\n"
        "\n"
        "In the window, Ctrl+V reads back a picture or files on the clipboard, as a drop does;\n"
        "after \"Générer !\", Ctrl+C puts the picture (as PNG) or the pictures' files on it.\n",
        out);
    return status;
}

// What the measuring options ask for; 0 is no limit.
struct RunLimits {
    long frames = 0;
    double seconds = 0;
    bool any() const { return frames > 0 || seconds > 0; }
};

// A count or a number of seconds above 0, written whole; nothing otherwise.
template <class Number>
std::optional<Number> positive(const char* text, Number (*parse)(const char*, char**)) {
    char* end = nullptr;
    errno = 0;
    const Number value = parse(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !(value > 0)) return std::nullopt;
    return value;
}

long parse_long(const char* text, char** end) { return std::strtol(text, end, 10); }

// What the command line asks for.
struct Arguments {
    RunLimits limits;
    bool seal = false;
    std::vector<std::string> files;
};

// Reads the command line into `args`. A status when the program ends here: the help, the
// version, or a wrong option (said on standard error, with the usage).
std::optional<int> read_arguments(int argc, char** argv, Arguments& args) {
    enum : int { OPT_VERSION = 256, OPT_FRAMES, OPT_SECONDS, OPT_OWN_CHOOSER, OPT_SEAL };
    static const option options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, OPT_VERSION},
        {"frames", required_argument, nullptr, OPT_FRAMES},
        {"seconds", required_argument, nullptr, OPT_SECONDS},
        {"own-chooser", no_argument, nullptr, OPT_OWN_CHOOSER},
        {"seal", no_argument, nullptr, OPT_SEAL},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // the program says what is wrong itself
    for (int c; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
        switch (c) {
            case 'h':
                return usage(stdout, 0);
            case OPT_VERSION:
                std::printf("ktpicture %s\n", KTPICTURE_VERSION);
                return 0;
            case OPT_FRAMES:
            case OPT_SECONDS: {
                const bool frames = c == OPT_FRAMES;
                const auto frames_value = frames ? positive<long>(optarg, parse_long) : std::nullopt;
                const auto seconds_value = frames ? std::nullopt : positive<double>(optarg, std::strtod);
                if (!frames_value && !seconds_value) {
                    std::fprintf(stderr, "ktpicture: --%s wants a number above 0, not '%s'\n",
                                 frames ? "frames" : "seconds", optarg);
                    return usage(stderr, 2);
                }
                if (frames) {
                    args.limits.frames = *frames_value;
                } else {
                    args.limits.seconds = *seconds_value;
                }
                break;
            }
            case OPT_OWN_CHOOSER:
                // Read wherever a chooser is about to be chosen, before any is.
                setenv("KTPICTURE_CHOOSER", "own", 1);
                break;
            case OPT_SEAL:
                args.seal = true;
                break;
            default: {
                const char* wrong = argv[optind - 1];
                if (optopt != 0 && optopt < 256) {
                    std::fprintf(stderr, "ktpicture: unknown or incomplete option '-%c'\n", optopt);
                } else {
                    std::fprintf(stderr, "ktpicture: unknown or incomplete option '%s'\n", wrong);
                }
                return usage(stderr, 2);
            }
        }
    }
    args.files.assign(argv + optind, argv + argc);
    return std::nullopt;
}

// Opens the display for the toolkit. Without one there is nothing to show: false, after
// saying where the same work can be done.
bool open_display() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* name = XDisplayName(nullptr);
        std::fprintf(stderr,
                     "ktpicture: cannot open the display '%s'. ktpicture needs a graphical session;\n"
                     "ktpic does the same work without one (ktpic --help).\n",
                     name != nullptr ? name : "");
        return false;
    }
    fl_open_display(display);
    kt::ui::read_toolkit_options_without_a_settings_file();
    return true;
}

// Starts the music; a module that does not load leaves the program silent. The sound library
// must leave the interrupt and termination signals to their usual meaning.
void start_music() {
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
    kt::music_init(kt::MUSIC_DEFAULT_DEVICE, kt::MUSIC_FREQUENCY);
    if (kt::music_load(kt::find_resource(kt::RESOURCE_MUSIC), kt::MUSIC_LOOP)) kt::music_play();
}

// The frames the loop drew, and when the first one was (-1: none).
struct FramesDrawn {
    long count = 0;
    std::int32_t first_ms = -1;
};

// The program's loop until Quit: handles what the window system sent, draws a frame of the
// panel when there is one to draw on, pauses for the rest of the frame's budget.
FramesDrawn run_until_quit(Fl_Gl_Window* panel, bool drawing, const RunLimits& limits) {
    FramesDrawn drawn;
    auto previous_mark = std::chrono::steady_clock::now();
    for (;;) {
        Fl::check();
        if (drawing && panel->visible_r()) {
            kt::render_cracktro_frame(panel);
            if (++drawn.count == 1) drawn.first_ms = kt::process_clock_ms();
        }
        const auto mark = std::chrono::steady_clock::now();
        const auto spent = mark - previous_mark;
        std::this_thread::sleep_for(spent < FRAME_BUDGET ? FRAME_BUDGET - spent : SPENT_PAUSE);
        previous_mark = std::chrono::steady_clock::now();
        if ((limits.frames > 0 && drawn.count >= limits.frames) ||
            (limits.seconds > 0 && kt::process_clock_ms() >= limits.seconds * 1000)) {
            kt::post_quit();
        }
        if (kt::quit_posted()) return drawn;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (const std::optional<int> status = read_arguments(argc, argv, args)) return *status;

    // An interruption removes the files being written before the program ends, as in ktpic.
    kt::remove_outputs_on_signals();
    if (!open_display()) return 1;

    // The software GL path allocates and frees a panel-sized buffer at every swap; with these
    // thresholds the C library keeps that memory instead of handing it back to the system and
    // faulting it in again sixty times a second.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 16 << 20);

    start_music();

    // The main dialog, and with it the panel inside its host control.
    // The files named on the command line are taken before the window shows, so that a key
    // pressed as soon as it appears already finds them.
    kt::MainDialog dialog;
    dialog.seal_pictures(args.seal);
    if (!args.files.empty()) dialog.open_files(args.files);
    kt::create_cracktro_window(dialog.panel_host());
    dialog.show();
    dialog.control(kt::CONTROL_FILE)->take_focus();
    Fl::check();

    Fl_Gl_Window* panel = kt::find_cracktro_window(dialog.panel_host());
    if (panel != nullptr) kt::set_cracktro_quit_request(panel, request_quit, nullptr);
    // Without a panel or a GL context the program runs on without drawing.
    const bool drawing = panel != nullptr && kt::create_gl_context(panel);
    if (drawing) kt::init_cracktro(panel);

    const FramesDrawn drawn = run_until_quit(panel, drawing, args.limits);
    // A run still going stops at its next picture and takes its pictures away.
    dialog.stop_work();
    if (args.limits.any()) std::printf("ktpicture: first frame at %d ms, %ld frames\n", drawn.first_ms, drawn.count);

    kt::music_free();
    if (panel != nullptr) kt::release_gl_context(panel);
    return EXIT_STATUS;
}
