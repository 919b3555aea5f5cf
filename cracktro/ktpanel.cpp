// ktpanel: the cracktro panel alone, with its music, in a window of the size the main dialog
// gives it. For looking at the panel and taking pictures of it before the desktop program
// exists, and for measuring what it costs.
//
//   ktpanel [--size WxH] [--seconds N] [--no-music] [--stats]
//
// --size     the host's outer size in pixels (default: measured from the dialog font, below)
// --seconds  quit after N seconds (default: run until the window is closed)
// --no-music run silent
// --stats    print the frames drawn and their rate at the end
#include <FL/Fl.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Window.H>

#include <getopt.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "cracktro/panel.h"
#include "music/music.h"
#include "resources/resources.h"
#include "ui/close_request.h"
#include "ui/dialog_units.h"

namespace {

// The main dialog's panel area, in dialog units.
constexpr int HOST_WIDTH_UNITS = 170;
constexpr int HOST_HEIGHT_UNITS = 75;

// The dialog font: 10 points at 96 dots an inch, in its free look-alike. The desktop program
// measures the font it really uses; this is only the preview's guess at the same size.
constexpr const char* DIALOG_FONT = " Comic Neue";  // the blank: FLTK reads a leading B, I or P as a style
constexpr int DIALOG_FONT_PIXELS = 13;

// When no display font can be measured: what Comic Neue at 13 pixels gives (7 x 16 pixels a character).
constexpr int FALLBACK_HOST_WIDTH = 297;
constexpr int FALLBACK_HOST_HEIGHT = 150;

// One frame every 16 ms, about 60 a second.
constexpr auto FRAME_PERIOD = std::chrono::milliseconds(16);

struct Size {
    int w, h;
};

// The host's size from the dialog units of the dialog font. The units are turned into pixels
// rounding down, where the dialogs round to the nearest (DialogUnits::x): with Comic Neue the
// preview is 297 pixels wide and the main dialog's panel area 298.
Size measured_host_size() {
    Fl::set_font(FL_FREE_FONT, DIALOG_FONT);
    const kt::ui::DialogUnits units = kt::ui::measure_dialog_units(FL_FREE_FONT, DIALOG_FONT_PIXELS);
    if (units.base_x <= 0 || units.base_y <= 0) return {FALLBACK_HOST_WIDTH, FALLBACK_HOST_HEIGHT};
    return {HOST_WIDTH_UNITS * units.base_x / 4, HOST_HEIGHT_UNITS * units.base_y / 8};
}

void usage() { std::fprintf(stderr, "usage: ktpanel [--size WxH] [--seconds N] [--no-music] [--stats]\n"); }

// What the command line asks for.
struct Settings {
    Size host_size{0, 0};  // 0 x 0: measured
    double seconds = 0;    // 0: until the window is closed
    bool music = true;
    bool stats = false;
};

// Reads the options into `settings`; the exit status when the program is to end at once
// (0 for --help, 2 for a usage error).
std::optional<int> parse_args(int argc, char** argv, Settings& settings) {
    enum { KEY_SIZE = 256, KEY_SECONDS, KEY_NO_MUSIC, KEY_STATS, KEY_HELP };
    static const option longs[] = {
        {"size", required_argument, nullptr, KEY_SIZE},   {"seconds", required_argument, nullptr, KEY_SECONDS},
        {"no-music", no_argument, nullptr, KEY_NO_MUSIC}, {"stats", no_argument, nullptr, KEY_STATS},
        {"help", no_argument, nullptr, KEY_HELP},         {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // the usage line says it
    int key = 0;
    while ((key = getopt_long(argc, argv, ":", longs, nullptr)) != -1) {
        switch (key) {
            case KEY_SIZE: {
                Size& size = settings.host_size;
                if (std::sscanf(optarg, "%dx%d", &size.w, &size.h) != 2 || size.w < 3 || size.h < 3) {
                    std::fprintf(stderr, "ktpanel: --size wants WxH, each at least 3\n");
                    usage();
                    return 2;
                }
                break;
            }
            case KEY_SECONDS:
                settings.seconds = std::atof(optarg);
                break;
            case KEY_NO_MUSIC:
                settings.music = false;
                break;
            case KEY_STATS:
                settings.stats = true;
                break;
            case KEY_HELP:
                usage();
                return 0;
            default:  // an unknown option, or one without its value
                std::fprintf(stderr, "ktpanel: unknown or incomplete option '%s'\n", argv[optind - 1]);
                usage();
                return 2;
        }
    }
    if (optind < argc) {
        std::fprintf(stderr, "ktpanel: takes no file ('%s')\n", argv[optind]);
        usage();
        return 2;
    }
    return std::nullopt;
}

void request_quit(void* data) { *static_cast<bool*>(data) = true; }

void on_window_close(Fl_Widget*, void* data) {
    if (kt::ui::called_for_escape()) return;
    request_quit(data);
}

}  // namespace

int main(int argc, char** argv) {
    // Mesa's software renderer takes a buffer the size of the panel from the heap for every
    // buffer swap and gives it back; by default the C library hands that memory back to the
    // system each time and faults it in again the next frame, which costs more than a fifth
    // of the program's processor time. Keeping freed memory (up to 64 MiB) avoids that.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    Settings settings;
    if (const std::optional<int> status = parse_args(argc, argv, settings)) return *status;
    Size host_size = settings.host_size;
    const double seconds = settings.seconds;
    const bool music = settings.music;
    const bool stats = settings.stats;

    if (music && kt::music_init(kt::MUSIC_DEFAULT_DEVICE, kt::MUSIC_FREQUENCY) &&
        kt::music_load(kt::find_resource(kt::RESOURCE_MUSIC), kt::MUSIC_LOOP))
        kt::music_play();

    if (host_size.w == 0) host_size = measured_host_size();
    bool quit = false;
    // The host stands for the main dialog's panel area: a window of the area's outer size with
    // a one-pixel sunken edge, the panel inside it.
    Fl_Window host(host_size.w, host_size.h, "KT Picture panel");
    host.box(FL_THIN_DOWN_BOX);
    host.callback(on_window_close, &quit);
    host.end();
    kt::create_cracktro_window(&host);
    host.show();
    Fl::check();

    Fl_Gl_Window* panel = kt::find_cracktro_window(&host);
    if (panel != nullptr) kt::set_cracktro_quit_request(panel, request_quit, &quit);
    const bool drawing = panel != nullptr && kt::create_gl_context(panel);
    if (drawing) kt::init_cracktro(panel);

    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    long frames = 0;
    while (!quit) {
        Fl::check();
        if (drawing) {
            kt::render_cracktro_frame(panel);
            ++frames;
        }
        if (!host.shown()) quit = true;
        if (seconds > 0 && std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(seconds))
            quit = true;
        next += FRAME_PERIOD;
        const auto now = std::chrono::steady_clock::now();
        if (next < now) next = now;  // a late frame does not make the next ones hurry
        std::this_thread::sleep_until(next);
    }

    if (stats) {
        const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - start;
        std::printf("panel %dx%d, %ld frames in %.2f s, %.1f a second%s\n", host_size.w - 2, host_size.h - 2, frames,
                    ran.count(), static_cast<double>(frames) / ran.count(), drawing ? "" : " (no GL: nothing drawn)");
    }
    kt::music_free();
    if (panel != nullptr) kt::release_gl_context(panel);
    return 0;
}
