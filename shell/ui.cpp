#include "shell/ui.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>

#include "resources/resources.h"
#include "shell/file_chooser.h"
#include "shell/quit.h"
#include "shell/widgets.h"

namespace kt::ui {
namespace {

struct FaceNames {
    const char* original;
    const char* look_alike;
    Fl_Font slot;
};

FaceNames face_names(DialogFace face) {
    if (face == DialogFace::comic) return {"Comic Sans MS", "Comic Neue", FL_FREE_FONT};
    return {"Palatino Linotype", "P052", static_cast<Fl_Font>(FL_FREE_FONT + 1)};
}

// Whether fontconfig holds a face of exactly this family.
bool family_installed(const char* family) {
    if (FcInit() == FcFalse) return false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const bool found = fonts != nullptr && fonts->nfont > 0;
    if (fonts != nullptr) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// The standard icons' look: a disc of the kind's colour with its sign in white.
struct IconLook {
    const char* sign;
    Fl_Color colour;
};

IconLook icon_look(IconKind kind, bool question) {
    if (question) return {"?", fl_rgb_color(40, 90, 200)};
    switch (kind) {
        case IconKind::information:
            return {"i", fl_rgb_color(40, 90, 200)};
        case IconKind::warning:
            return {"!", fl_rgb_color(230, 170, 0)};
        case IconKind::error:
            return {"X", fl_rgb_color(200, 30, 30)};
        case IconKind::none:
            break;
    }
    return {"", FL_BACKGROUND_COLOR};
}

void hide_window(Fl_Widget* widget, void*) { widget->window() ? widget->window()->hide() : widget->hide(); }

// Whole pixels, rounded up: a line measured this wide is drawn inside that width.
int text_width(std::string_view text) {
    return static_cast<int>(std::ceil(fl_width(text.data(), static_cast<int>(text.size()))));
}

// The lines of a paragraph when each line takes as many words as fit in `width`. Lines break
// at a blank that follows a word (so a leading blank stays with the first word); the blanks
// at a break are dropped.
std::vector<std::string_view> greedy_lines(std::string_view paragraph, int width) {
    std::vector<std::string_view> lines;
    while (!paragraph.empty()) {
        if (text_width(paragraph) <= width) {
            lines.push_back(paragraph);
            break;
        }
        std::size_t cut = std::string_view::npos;
        for (std::size_t i = 1; i < paragraph.size(); ++i) {
            if (paragraph[i] != ' ' || paragraph[i - 1] == ' ') continue;
            const bool fits = text_width(paragraph.substr(0, i)) <= width;
            if (fits || cut == std::string_view::npos) cut = i;
            if (!fits) break;
        }
        if (cut == std::string_view::npos) {  // one word, wider than the line
            lines.push_back(paragraph);
            break;
        }
        lines.push_back(paragraph.substr(0, cut));
        paragraph.remove_prefix(cut);
        while (!paragraph.empty() && paragraph.front() == ' ') paragraph.remove_prefix(1);
    }
    return lines;
}

// The greedy lines at the narrowest width that needs no more of them than `width` does:
// the paragraph's lines come out about as long as each other.
std::vector<std::string_view> even_lines(std::string_view paragraph, int width) {
    std::vector<std::string_view> lines = greedy_lines(paragraph, width);
    if (lines.size() < 2) return lines;
    int low = 1, high = width;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (greedy_lines(paragraph, middle).size() <= lines.size()) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    lines = greedy_lines(paragraph, high);
    // A lone word left at the end all the same takes the last word of the line above along.
    std::string_view& last = lines.back();
    std::string_view& before = lines[lines.size() - 2];
    const std::size_t blank = before.find_last_of(' ');
    if (last.find(' ') == std::string_view::npos && blank != std::string_view::npos && blank > 0 &&
        before[blank - 1] != ' ') {
        const char* end = last.data() + last.size();
        const std::string_view joined(before.data() + blank + 1,
                                      static_cast<std::size_t>(end - (before.data() + blank + 1)));
        if (text_width(joined) <= width) {
            before = before.substr(0, blank);
            last = joined;
        }
    }
    return lines;
}

// Cuts a line, whole characters at a time, until it and "..." fit in `width`.
std::string cut_with_ellipsis(std::string line, int width) {
    while (!line.empty() && text_width(line + "...") > width) {
        // One whole character: its continuation bytes, then its first byte.
        while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
        if (!line.empty()) line.pop_back();
    }
    return line + "...";
}

bool lines_fit(const std::vector<std::string>& lines, int w, int h, int max_lines) {
    if (static_cast<int>(lines.size()) > max_lines || static_cast<int>(lines.size()) * fl_height() > h) return false;
    return std::all_of(lines.begin(), lines.end(), [w](const std::string& line) { return text_width(line) <= w; });
}

}  // namespace

Fl_Font dialog_font(DialogFace face) {
    static bool registered[2] = {false, false};
    const FaceNames names = face_names(face);
    bool& done = registered[face == DialogFace::comic ? 0 : 1];
    if (!done) {
        // A leading blank: FLTK would read a first B, I or P as a style.
        static std::string labels[2];
        std::string& label = labels[face == DialogFace::comic ? 0 : 1];
        label.assign(1, ' ');
        label += dialog_font_family(face);
        Fl::set_font(names.slot, label.c_str());
        done = true;
    }
    return names.slot;
}

std::string dialog_font_family(DialogFace face) {
    const FaceNames names = face_names(face);
    return family_installed(names.original) ? names.original : names.look_alike;
}

void use_font(std::initializer_list<Fl_Widget*> widgets, Fl_Font font, int size) {
    for (Fl_Widget* widget : widgets) {
        widget->labelfont(font);
        widget->labelsize(size);
    }
}

std::vector<std::string> wrap_text(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::string_view rest(text);
    for (;;) {
        const std::size_t end = rest.find('\n');
        const std::string_view paragraph = rest.substr(0, end);
        if (paragraph.empty()) lines.emplace_back();
        for (std::string_view line : even_lines(paragraph, width)) lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return lines;
}

FittedText fit_text(const std::string& text, Fl_Font font, int largest, int smallest, int w, int h, int max_lines) {
    FittedText fitted;
    for (int size = largest; size >= smallest; --size) {
        fl_font(font, size);
        fitted.size = size;
        fitted.lines = wrap_text(text, w);
        if (lines_fit(fitted.lines, w, h, max_lines)) return fitted;
    }
    // Too long even at the smallest size: as many lines as the box holds, each cut to its width.
    const int room = std::max(1, std::min(max_lines, h / std::max(1, fl_height())));
    const bool dropped = static_cast<int>(fitted.lines.size()) > room;
    if (dropped) fitted.lines.resize(static_cast<std::size_t>(room));
    for (std::size_t i = 0; i < fitted.lines.size(); ++i) {
        const bool last = i + 1 == fitted.lines.size();
        if (text_width(fitted.lines[i]) > w || (last && dropped)) {
            fitted.lines[i] = cut_with_ellipsis(fitted.lines[i], w);
        }
    }
    return fitted;
}

void center_on_screen(Fl_Window* window) {
    int sx = 0, sy = 0, sw = 0, sh = 0;
    Fl::screen_work_area(sx, sy, sw, sh);
    window->position(sx + (sw - window->w()) / 2, sy + (sh - window->h()) / 2);
}

void run_dialog(Fl_Window* window, Fl_Window* owner) {
    if (owner != nullptr) {
        show_above(window, owner);
    } else {
        window->show();
    }
    while (window->shown()) {
        if (quit_posted()) {
            window->hide();
            break;
        }
        Fl::wait();
    }
}

void show_above(Fl_Window* dialog, Fl_Window* owner) {
    if (owner == nullptr || !owner->shown()) {
        dialog->show();
        return;
    }
    // FLTK makes a non-modal window transient for the window at the head of its list before
    // mapping it: the owner goes there first. Said again once shown, for when it could not.
    Fl::first_window(owner);
    dialog->set_non_modal();
    dialog->show();
    if (dialog->shown()) XSetTransientForHint(fl_display, fl_xid(dialog), fl_xid(owner));
}

void show_in_task_bar(Fl_Window* window) {
    if (!window->shown() || window->parent() != nullptr) return;
    const Window xid = fl_xid(window);
    const Atom state = XInternAtom(fl_display, "_NET_WM_STATE", False);
    const Atom skip_taskbar = XInternAtom(fl_display, "_NET_WM_STATE_SKIP_TASKBAR", False);
    // The states FLTK wrote, less that one: what a window manager reads as it takes the window.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fl_display, xid, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        const auto* states = reinterpret_cast<const Atom*>(data);
        std::vector<Atom> kept;
        for (unsigned long i = 0; i < count; ++i) {
            if (states[i] != skip_taskbar) kept.push_back(states[i]);
        }
        if (kept.size() != count) {
            XChangeProperty(fl_display, xid, state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(kept.data()), static_cast<int>(kept.size()));
        }
        XFree(data);
    }
    // A window manager that has already taken the window is asked through the root window.
    constexpr long kRemove = 0;
    constexpr long kFromApplication = 1;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = kRemove;
    event.xclient.data.l[1] = static_cast<long>(skip_taskbar);
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = kFromApplication;
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(fl_display);
}

Fl_Widget* make_standard_icon(int x, int y, int size, IconKind kind, bool question) {
    const IconLook look = icon_look(kind, question);
    auto* box = new Fl_Box(x, y, size, size);
    if (*look.sign == '\0') return box;
    box->box(FL_OVAL_BOX);
    box->color(look.colour);
    box->copy_label(look.sign);
    box->labelcolor(FL_WHITE);
    box->labelfont(FL_HELVETICA_BOLD);
    box->labelsize(size * 2 / 3);
    return box;
}

void message_box(const std::string& caption, const std::string& text, IconKind icon_kind) {
    constexpr int kMargin = 12;
    constexpr int kIcon = 32;
    constexpr int kButtonW = 75;
    constexpr int kButtonH = 23;
    constexpr int kWrapWidth = 360;  // long texts wrap at this width
    // The box takes the size of its text, laid out here once and drawn as laid out.
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    const std::vector<std::string> lines = wrap_text(text, kWrapWidth);
    std::string body_text;
    int text_w = 1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) body_text += '\n';
        body_text += lines[i];
        text_w = std::max(text_w, text_width(lines[i]));
    }
    const int text_h = static_cast<int>(lines.size()) * fl_height();
    const bool has_icon = icon_kind != IconKind::none;
    const int text_x = kMargin + (has_icon ? kIcon + kMargin : 0);
    const int body_h = std::max(text_h, has_icon ? kIcon : 0);
    const int win_w = std::max(text_x + text_w + kMargin, kButtonW + 2 * kMargin);
    const int win_h = kMargin + body_h + kMargin + kButtonH + kMargin;

    Fl_Double_Window window(win_w, win_h);
    window.copy_label(caption.c_str());
    if (has_icon) make_standard_icon(kMargin, kMargin, kIcon, icon_kind);
    auto* body = new StaticText(text_x, kMargin + (body_h - text_h) / 2, text_w, text_h, body_text.c_str());
    body->labelfont(FL_HELVETICA);
    body->labelsize(FL_NORMAL_SIZE);
    auto* ok = new Fl_Return_Button((win_w - kButtonW) / 2, win_h - kMargin - kButtonH, kButtonW, kButtonH, "OK");
    ok->callback(hide_window);
    window.callback(hide_window);  // the close request and Escape
    window.end();
    window.set_modal();
    center_on_screen(&window);
    ok->take_focus();
    run_dialog(&window);
}

std::optional<std::string> choose_file(const ChooserRequest& request) {
    FileChooser chooser(request);
    return chooser.run();
}

Fl_RGB_Image* icon(int id) {
    static std::map<int, std::unique_ptr<Fl_PNG_Image>> icons;
    auto found = icons.find(id);
    if (found != icons.end()) return found->second.get();
    const auto bytes = find_resource(id);
    std::unique_ptr<Fl_PNG_Image> image;
    if (!bytes.empty()) {
        image = std::make_unique<Fl_PNG_Image>(nullptr, bytes.data(), static_cast<int>(bytes.size()));
        if (image->w() <= 0 || image->h() <= 0) image.reset();
    }
    return icons.emplace(id, std::move(image)).first->second.get();
}

Fl_Image* icon_at(int id, int w, int h) {
    static std::map<std::tuple<int, int, int>, std::unique_ptr<Fl_Image>> sized;
    const auto key = std::make_tuple(id, w, h);
    auto found = sized.find(key);
    if (found != sized.end()) return found->second.get();
    Fl_RGB_Image* original = icon(id);
    std::unique_ptr<Fl_Image> copy;
    if (original != nullptr) copy.reset(original->copy(w, h));
    return sized.emplace(key, std::move(copy)).first->second.get();
}

void set_window_icon(Fl_Window* window, int id) {
    if (Fl_RGB_Image* image = icon(id)) window->icon(image);
}

void remove_close_control(Fl_Window* window) {
    if (!window->shown()) return;
    // The Motif hints every common window manager reads: all functions but closing, and the
    // border, title and minimise decorations.
    constexpr long kFunctions = 1, kDecorations = 2;
    constexpr long kResize = 2, kMove = 4, kMinimize = 8;
    constexpr long kBorder = 2, kTitle = 8, kMinimizeBox = 32;
    const long hints[5] = {kFunctions | kDecorations, kMove | kMinimize | kResize, kBorder | kTitle | kMinimizeBox, 0,
                           0};
    const Atom property = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(fl_display, fl_xid(window), property, property, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(hints), 5);
}

}  // namespace kt::ui
