/*
 * Implements the dialog controls on top of FLTK: each one overrides handle() or draw() of its FLTK
 * base and passes everything else to it. PushButton turns Enter into a press, GroupFrame paints
 * its own frame and title, and BoundedInput lets FLTK edit first and then undoes any growth that
 * does not fit; BoundedSecretInput changes only how the width is measured.
 */
#include "shell/widgets.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace kt::ui {

PushButton::PushButton(int x, int y, int w, int h, const char* label, bool is_default)
    : Fl_Button(x, y, w, h, label), default_(is_default) {
    align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_IMAGE_NEXT_TO_TEXT | FL_ALIGN_CLIP);
}

int PushButton::handle(int event) {
    const bool enter = Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter;
    const bool focused_enter = event == FL_KEYBOARD && enter && Fl::focus() == this;
    const bool default_enter = event == FL_SHORTCUT && enter && default_;
    // Enter counts only as a keyboard event on the focused button or as a shortcut event on the
    // default one; a hidden or inactive button passes the key to Fl_Button.
    if ((focused_enter || default_enter) && active_r() && visible_r()) {
        simulate_key_action();
        do_callback();
        return 1;
    }
    return Fl_Button::handle(event);
}

void PushButton::draw() {
    // An image taller than the button (the Generate icon) is cut at its edges.
    fl_push_clip(x(), y(), w(), h());
    Fl_Button::draw();
    if (default_) {
        fl_color(FL_FOREGROUND_COLOR);
        fl_rect(x(), y(), w(), h());
    }
    fl_pop_clip();
}

GroupFrame::GroupFrame(int x, int y, int w, int h, const char* label) : Fl_Box(x, y, w, h) {
    copy_label(label);
    box(FL_NO_BOX);
}

void GroupFrame::draw() {
    fl_font(labelfont(), labelsize());
    const int text_h = fl_height();
    // The frame starts halfway down the title's line height, so the title sits centred on the top
    // line; with a 14-pixel line the frame begins 7 pixels lower and is 7 pixels shorter.
    const int line_y = y() + text_h / 2;
    fl_draw_box(FL_ENGRAVED_FRAME, x(), line_y, w(), h() - (line_y - y()), color());
    const char* text = label();
    if (text == nullptr || *text == '\0') return;
    const int text_x = x() + 6;
    const int text_w = static_cast<int>(fl_width(text)) + 4;
    // The strip behind the title, 6 pixels in and 4 wider than the text, is filled in the window's
    // colour to erase the top line there.
    fl_color(window() ? window()->color() : FL_BACKGROUND_COLOR);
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

BoundedInput::BoundedInput(int x, int y, int w, int h) : Fl_Input(x, y, w, h) {}

int BoundedInput::text_width() {
    fl_font(textfont(), textsize());
    return static_cast<int>(fl_width(value(), size()));
}

int BoundedInput::handle(int event) {
    if (event != FL_KEYBOARD && event != FL_PASTE) return Fl_Input::handle(event);
    const std::string before(value(), static_cast<std::size_t>(size()));
    const int pos = position();
    const int mark_at = mark();
    const int result = Fl_Input::handle(event);
    const int room = w() - Fl::box_dw(box()) - 4;
    // Only growth is checked, so a deletion is never refused; on refusal the text, the cursor and
    // the selection go back to their state before the event.
    if (size() > static_cast<int>(before.size()) && text_width() > room) {
        value(before.data(), static_cast<int>(before.size()));
        position(pos, mark_at);
        fl_beep();
    }
    return result;
}

BoundedSecretInput::BoundedSecretInput(int x, int y, int w, int h) : BoundedInput(x, y, w, h) { type(FL_SECRET_INPUT); }

int BoundedSecretInput::text_width() {
    // Drawn one placeholder a character; the wider of FLTK's two placeholders, to be safe.
    fl_font(textfont(), textsize());
    const double each = std::max(fl_width("*"), fl_width("\xE2\x80\xA2"));
    // Characters are counted in UTF-8, not bytes, since each gets one placeholder.
    const int characters = fl_utf_nb_char(reinterpret_cast<const unsigned char*>(value()), size());
    return static_cast<int>(each * characters);
}

}  // namespace kt::ui
