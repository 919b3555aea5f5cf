/*
 * Custom FLTK widgets that keep their labels and texts inside their own bounds. Buttons and
 * one-line static texts draw their label a point smaller at a time, down to SMALLEST_FONT_SIZE,
 * until it fits. The status line lays its text out with fit_or_shorten on at most two lines, and
 * keeps that layout until the text, font, size or area changes. The bounded inputs undo any key or
 * paste that leaves the text wider than the field. Each measure sets fl_font first, because
 * fl_width measures in whichever font was set last.
 */
#include "ui/widgets.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace kt::ui {

PushButton::PushButton(int x, int y, int w, int h, const char* label, bool is_default)
    : Fl_Button(x, y, w, h, label), default_(is_default) {
    align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_IMAGE_NEXT_TO_TEXT | FL_ALIGN_CLIP);
}

// Enter presses the button when it has the focus, or from anywhere in the window when it is the
// default button, and only while it and its parents are active and visible. Every other event goes
// to Fl_Button.
int PushButton::handle(int event) {
    const bool enter = Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter;
    const bool focused_enter = event == FL_KEYBOARD && enter && Fl::focus() == this;
    const bool default_enter = event == FL_SHORTCUT && enter && default_;
    if ((focused_enter || default_enter) && active_r() && visible_r()) {
        simulate_key_action();
        do_callback();
        return 1;
    }
    return Fl_Button::handle(event);
}

int PushButton::shown_label_size() const {
    const char* text = label();
    int size = labelsize();
    if (text == nullptr || *text == '\0') return size;
    // A pixel of the face shows on either side between the text and the frame.
    const int room = w() - Fl::box_dw(box()) - (image() != nullptr ? image()->w() : 0) - 2;
    fl_font(labelfont(), size);
    while (size > SMALLEST_FONT_SIZE && fl_width(text) > room) fl_font(labelfont(), --size);
    return size;
}

// Measures at the size draw() will use, rounded up, plus the image's width; a null label counts as
// zero.
int PushButton::shown_label_width() const {
    const char* text = label();
    fl_font(labelfont(), shown_label_size());
    const double text_w = text != nullptr ? fl_width(text) : 0.0;
    return static_cast<int>(std::ceil(text_w)) + (image() != nullptr ? image()->w() : 0);
}

void PushButton::draw() {
    // The label at the size that fits, for this drawing only: the widget keeps its own.
    const Fl_Fontsize own = labelsize();
    // Restoring the widget's own size afterwards means each draw shrinks from the full size again,
    // so a button made wider gets its larger label back.
    labelsize(shown_label_size());
    // An image taller than the button (the Generate icon) is cut at its edges.
    fl_push_clip(x(), y(), w(), h());
    Fl_Button::draw();
    // The default button is marked by a one-pixel rectangle on its outer edge.
    if (default_) {
        fl_color(FL_FOREGROUND_COLOR);
        fl_rect(x(), y(), w(), h());
    }
    fl_pop_clip();
    labelsize(own);
}

GroupFrame::GroupFrame(int x, int y, int w, int h, const char* label) : Fl_Box(x, y, w, h) {
    copy_label(label);
    box(FL_NO_BOX);
}

void GroupFrame::draw() {
    fl_font(labelfont(), labelsize());
    const int text_h = fl_height();
    // The frame starts half a text line down, so the label sits across its top edge.
    const int line_y = y() + text_h / 2;
    fl_draw_box(FL_ENGRAVED_FRAME, x(), line_y, w(), h() - (line_y - y()), color());
    const char* text = label();
    if (text == nullptr || *text == '\0') return;
    const int text_x = x() + 6;
    const int text_w = static_cast<int>(fl_width(text)) + 4;
    fl_color(window() ? window()->color() : FL_BACKGROUND_COLOR);
    // The window's colour hides the frame line under the label, with 2 pixels to spare on either
    // side of the text.
    fl_rectf(text_x, y(), text_w, text_h);
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    fl_draw(text, text_x + 2, y() + fl_height() - fl_descent());
}

StaticText::StaticText(int x, int y, int w, int h, const char* label) : Fl_Box(x, y, w, h) {
    if (label != nullptr) copy_label(label);
    box(FL_NO_BOX);
    // A one-line label keeps to its line and is cut at the edge rather than broken.
    const bool lines = label != nullptr && std::strchr(label, '\n') != nullptr;
    align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP | (lines ? FL_ALIGN_WRAP : 0));
}

int StaticText::shown_label_size() const {
    const char* text = label();
    int size = labelsize();
    // A wrapped label keeps its size; only a one-line label shrinks to fit the widget's width.
    if (text == nullptr || (align() & FL_ALIGN_WRAP) != 0) return size;
    fl_font(labelfont(), size);
    while (size > SMALLEST_FONT_SIZE && fl_width(text) > w()) fl_font(labelfont(), --size);
    return size;
}

void StaticText::draw() {
    draw_box();
    const char* text = label();
    if (text == nullptr || *text == '\0') return;
    fl_font(labelfont(), shown_label_size());
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    fl_draw(text, x(), y(), w(), h(), align(), nullptr, 0);
}

StatusLine::StatusLine(int x, int y, int w, int h) : Fl_Box(x, y, w, h) { box(FL_THIN_DOWN_BOX); }

void StatusLine::text(const std::string& text) {
    text_ = text;
    // A text shown only in part is there whole when the pointer rests on it.
    if (layout().shortened) {
        copy_tooltip(text_.c_str());
    } else {
        tooltip(nullptr);
    }
    redraw();
}

// Shortening never goes below the first size whose lowercase letters reach READABLE_X_HEIGHT, and
// never above the label's own size.
int StatusLine::smallest_size() const { return readable_size(labelfont(), labelsize()); }

Rect StatusLine::text_area() const {
    // Inside the frame, with two pixels to spare on either side.
    constexpr int kSide = 2;
    return {x() + Fl::box_dx(box()) + kSide, y() + Fl::box_dy(box()), w() - Fl::box_dw(box()) - 2 * kSide,
            h() - Fl::box_dh(box())};
}

FittedText StatusLine::layout() const {
    const Rect area = text_area();
    // The layout is recomputed only when one of the values it depends on has changed since the
    // last call.
    if (!laid_ || laid_->text != text_ || laid_->font != labelfont() || laid_->size != labelsize() ||
        laid_->w != area.w || laid_->h != area.h) {
        laid_ = Laid{text_,       labelfont(),
                     labelsize(), area.w,
                     area.h,      fit_or_shorten(text_, labelfont(), labelsize(), smallest_size(), area.w, area.h, 2)};
    }
    return laid_->fitted;
}

void StatusLine::draw() {
    draw_box();
    if (text_.empty()) return;
    const Rect area = text_area();
    const FittedText fitted = layout();
    fl_font(labelfont(), fitted.size);
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    const int line_h = fl_height();
    int line_y = area.y + (area.h - line_h * static_cast<int>(fitted.lines.size())) / 2;
    fl_push_clip(area.x, area.y, area.w, area.h);
    for (const std::string& line : fitted.lines) {
        const int line_w = static_cast<int>(std::ceil(fl_width(line.c_str())));
        fl_draw(line.c_str(), area.x + (area.w - line_w) / 2, line_y + line_h - fl_descent());
        line_y += line_h;
    }
    fl_pop_clip();
}

BoundedInput::BoundedInput(int x, int y, int w, int h) : Fl_Input(x, y, w, h) {}

int BoundedInput::text_width() {
    fl_font(textfont(), textsize());
    return static_cast<int>(fl_width(value(), size()));
}

int BoundedInput::handle(int event) {
    if (event != FL_KEYBOARD && event != FL_PASTE) return Fl_Input::handle(event);
    // The text, cursor and mark are saved before FLTK edits the text, so that an edit that makes
    // the text too wide can be undone.
    const std::string before(value(), static_cast<std::size_t>(size()));
    const int pos = position();
    const int mark_at = mark();
    const int result = Fl_Input::handle(event);
    const int room = w() - Fl::box_dw(box()) - 4;
    // Only an edit that made the text longer is undone; deleting is never refused. FLTK's result
    // is still returned.
    if (size() > static_cast<int>(before.size()) && text_width() > room) {
        value(before.data(), static_cast<int>(before.size()));
        position(pos, mark_at);
        fl_beep();
    }
    return result;
}

BoundedSecretInput::BoundedSecretInput(int x, int y, int w, int h) : BoundedInput(x, y, w, h) { type(FL_SECRET_INPUT); }

void BoundedSecretInput::mask_font(Fl_Font font, int size) {
    // A dot 4 pixels across at the least can be counted at a glance.
    constexpr int kReadableBullet = 4;
    fl_font(font, size);
    int dx = 0, dy = 0, w = 0, h = 0;
    fl_text_extents("\xE2\x80\xA2", dx, dy, w, h);
    // If the bullet glyph is smaller than 4 pixels in this font, FL_HELVETICA is used to draw the
    // mask.
    textfont(std::min(w, h) >= kReadableBullet ? font : FL_HELVETICA);
    textsize(size);
}

int BoundedSecretInput::text_width() {
    // Drawn one placeholder a character; the wider of FLTK's two placeholders, to be safe.
    fl_font(textfont(), textsize());
    const double each = std::max(fl_width("*"), fl_width("\xE2\x80\xA2"));
    // The count is in UTF-8 characters, not bytes: "été" is 3 placeholders wide, although it is 5
    // bytes long.
    const int characters = fl_utf_nb_char(reinterpret_cast<const unsigned char*>(value()), size());
    return static_cast<int>(each * characters);
}

}  // namespace kt::ui
