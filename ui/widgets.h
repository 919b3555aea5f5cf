// The dialogs' controls where FLTK's own differ from the dialog manager's: push buttons that
// Enter presses when they have the focus, a default button that Enter presses from anywhere,
// group frames with their title in the line, static texts, and edit fields that stop taking
// characters when their visible width is full.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Secret_Input.H>

#include <optional>
#include <string>

#include "ui/dialog_units.h"
#include "ui/text_layout.h"

namespace kt::ui {

// A push button. Space presses it when it has the focus, and so does Enter (the focused push
// button is the default one while it has the focus). With `is_default`, Enter presses it from
// any other control too, and it wears the default button's heavier frame. An image stays
// inside the button, and so does the text beside it: a smaller size of the font when the
// button is too narrow for it at its own.
class PushButton : public Fl_Button {
  public:
    PushButton(int x, int y, int w, int h, const char* label = nullptr, bool is_default = false);
    int handle(int event) override;
    bool is_default() const { return default_; }
    // The size the label is drawn at, and how wide the image and text drawn beside it are.
    int shown_label_size() const;
    int shown_label_width() const;

  protected:
    void draw() override;

  private:
    bool default_;
};

// A group box: a frame whose title breaks its top line.
class GroupFrame : public Fl_Box {
  public:
    GroupFrame(int x, int y, int w, int h, const char* label);

  protected:
    void draw() override;
};

// A static text, top-left aligned, that never takes the focus; a text of several lines wraps.
// Drawn from its box's very edge, as the dialog manager draws it (FLTK keeps labels 3 pixels
// off it), and a one-line text too long for its box at its size is drawn at a smaller size:
// the template's sizes stay, whatever the font's widths. Labels are shown as they are: '@'
// starts no symbol.
class StaticText : public Fl_Box {
  public:
    StaticText(int x, int y, int w, int h, const char* label = nullptr);
    // The size the label is drawn at.
    int shown_label_size() const;

  protected:
    void draw() override;
};

// The status line: its text centred, in the dialog's font at its size when the text fits one
// line, else at the largest smaller size at which it fits one line or two, never so small that
// its lowercase letters are less than READABLE_X_HEIGHT pixels tall. A text too long even
// then is shortened (fit_or_shorten), and given whole as the line's tooltip.
class StatusLine : public Fl_Box {
  public:
    StatusLine(int x, int y, int w, int h);
    void text(const std::string& text);
    const std::string& text() const { return text_; }
    // The size and lines the text is drawn with, and the room they are drawn in.
    FittedText layout() const;
    Rect text_area() const;
    // The smallest size a text is drawn at.
    int smallest_size() const;

  protected:
    void draw() override;

  private:
    std::string text_;
    // The last layout, with what it was made for: a layout measures the text many times.
    struct Laid {
        std::string text;
        Fl_Font font;
        int size, w, h;
        FittedText fitted;
    };
    mutable std::optional<Laid> laid_;
};

// An edit field without horizontal scrolling: a key or a paste that would make the text wider
// than the field is refused with a beep.
class BoundedInput : public Fl_Input {
  public:
    BoundedInput(int x, int y, int w, int h);
    int handle(int event) override;

  protected:
    // How wide the text is drawn.
    virtual int text_width();
};

// A password field: one bullet a character typed, drawn large enough to be counted.
class BoundedSecretInput : public BoundedInput {
  public:
    BoundedSecretInput(int x, int y, int w, int h);
    // Takes a face whose bullet is readable: `font` when its bullet is, else the toolkit's
    // sans-serif face (some faces draw the bullet as a speck).
    void mask_font(Fl_Font font, int size);

  protected:
    int text_width() override;
};

}  // namespace kt::ui
