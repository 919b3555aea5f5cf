#include "shell/ui.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

#include "resources/resources.h"
#include "shell/file_chooser.h"
#include "shell/quit.h"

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

// Windows' MulDiv: a * b / c rounded to the nearest.
int mul_div(int a, int b, int c) { return (a * b + c / 2) / c; }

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

int DialogUnits::x(int units) const { return mul_div(units, base_x, 4); }
int DialogUnits::y(int units) const { return mul_div(units, base_y, 8); }

DialogUnits measure_dialog_units(Fl_Font font, int size) {
    fl_open_display();
    fl_font(font, size);
    // The average width of the 52 Latin letters, rounded, as the dialog manager measures it.
    const double letters = fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    DialogUnits units;
    units.base_x = (static_cast<int>(letters) / 26 + 1) / 2;
    units.base_y = fl_height();
    return units;
}

Rect to_pixels(const DialogUnits& units, int x, int y, int w, int h) {
    return {units.x(x), units.y(y), units.x(w), units.y(h)};
}

void use_font(std::initializer_list<Fl_Widget*> widgets, Fl_Font font, int size) {
    for (Fl_Widget* widget : widgets) {
        widget->labelfont(font);
        widget->labelsize(size);
    }
}

std::string label_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '@') out += '@';
    }
    return out;
}

void center_on_screen(Fl_Window* window) {
    int sx = 0, sy = 0, sw = 0, sh = 0;
    Fl::screen_work_area(sx, sy, sw, sh);
    window->position(sx + (sw - window->w()) / 2, sy + (sh - window->h()) / 2);
}

void run_dialog(Fl_Window* window) {
    window->show();
    while (window->shown()) {
        if (quit_posted()) {
            window->hide();
            break;
        }
        Fl::wait();
    }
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
    const std::string label = label_text(text);
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    int text_w = 360;  // long texts wrap at this width
    int text_h = 0;
    fl_measure(label.c_str(), text_w, text_h, 0);
    const int wrap_w = 360;
    if (text_w > wrap_w) {
        text_w = wrap_w;
        text_h = 0;
        fl_measure(label.c_str(), text_w, text_h, 0);
    }
    const bool has_icon = icon_kind != IconKind::none;
    const int text_x = kMargin + (has_icon ? kIcon + kMargin : 0);
    const int body_h = std::max(text_h, has_icon ? kIcon : 0);
    const int win_w = std::max(text_x + text_w + kMargin, kButtonW + 2 * kMargin);
    const int win_h = kMargin + body_h + kMargin + kButtonH + kMargin;

    Fl_Double_Window window(win_w, win_h);
    window.copy_label(caption.c_str());
    if (has_icon) make_standard_icon(kMargin, kMargin, kIcon, icon_kind);
    auto* body = new Fl_Box(text_x, kMargin, text_w, body_h);
    body->copy_label(label.c_str());
    body->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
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
