/*
 * Builds and runs a modal message box. The text is wrapped and measured first, and the window's
 * size is derived from that measurement; the icon, the text and a centred OK button are then
 * placed, and the dialog is run. make_standard_icon draws each icon kind as a coloured disc with a
 * white sign.
 */
#include "ui/message_box.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <vector>

#include "ui/dialog.h"
#include "ui/text_layout.h"
#include "ui/widgets.h"
#include "ui/window_manager.h"

namespace kt::ui {
namespace {

struct IconLook {
    const char* sign;
    Fl_Color colour;
};

// IconKind::none gives an empty sign, which tells make_standard_icon to leave its box bare.
IconLook icon_look(IconKind kind) {
    switch (kind) {
        case IconKind::information:
            return {"i", fl_rgb_color(40, 90, 200)};
        case IconKind::warning:
            return {"!", fl_rgb_color(230, 170, 0)};
        case IconKind::error:
            return {"X", fl_rgb_color(200, 30, 30)};
        case IconKind::question:
            return {"?", fl_rgb_color(40, 90, 200)};
        case IconKind::none:
            break;
    }
    return {"", FL_BACKGROUND_COLOR};
}

// Hides the window holding the button, or the widget itself when it has no window.
void hide_window(Fl_Widget* widget, void*) { widget->window() ? widget->window()->hide() : widget->hide(); }

}  // namespace

Fl_Widget* make_standard_icon(int x, int y, int size, IconKind kind) {
    const IconLook look = icon_look(kind);
    auto* box = new Fl_Box(x, y, size, size);
    if (*look.sign == '\0') return box;
    box->box(FL_OVAL_BOX);
    box->color(look.colour);
    box->copy_label(look.sign);
    box->labelcolor(FL_WHITE);
    box->labelfont(FL_HELVETICA_BOLD);
    // The sign is two thirds of the disc: a 32-pixel icon gets a 21-point sign.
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
    // Starting at 1 keeps the width positive even for an empty text.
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
    // The window is never narrower than the button and its margins: 75 + 2 × 12 = 99 pixels.
    const int win_w = std::max(text_x + text_w + kMargin, kButtonW + 2 * kMargin);
    // Three margins and the button's height are added to the body: body_h + 59.
    const int win_h = kMargin + body_h + kMargin + kButtonH + kMargin;

    Dialog window(win_w, win_h, nullptr, EscapeKey::closes);  // its close request and Escape press OK
    window.copy_label(caption.c_str());
    if (has_icon) make_standard_icon(kMargin, kMargin, kIcon, icon_kind);
    // The text is centred against the icon: a 16-pixel text beside the 32-pixel icon starts 8
    // pixels lower.
    auto* body = new StaticText(text_x, kMargin + (body_h - text_h) / 2, text_w, text_h, body_text.c_str());
    body->labelfont(FL_HELVETICA);
    body->labelsize(FL_NORMAL_SIZE);
    auto* ok = new Fl_Return_Button((win_w - kButtonW) / 2, win_h - kMargin - kButtonH, kButtonW, kButtonH, "OK");
    ok->callback(hide_window);
    window.end();
    window.set_modal();
    center_on_screen(&window);
    // The focus starts on OK, so Enter presses it at once.
    ok->take_focus();
    window.run();
}

}  // namespace kt::ui
