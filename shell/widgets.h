// The dialogs' controls where FLTK's own differ from the dialog manager's: push buttons that
// Enter presses when they have the focus, a default button that Enter presses from anywhere,
// group frames with their title in the line, static texts, and edit fields that stop taking
// characters when their visible width is full.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Secret_Input.H>

namespace kt::ui {

// A push button. Space presses it when it has the focus, and so does Enter (the focused push
// button is the default one while it has the focus). With `is_default`, Enter presses it from
// any other control too, and it wears the default button's heavier frame. An image stays
// inside the button.
class PushButton : public Fl_Button {
  public:
    PushButton(int x, int y, int w, int h, const char* label = nullptr, bool is_default = false);
    int handle(int event) override;
    bool is_default() const { return default_; }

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
class StaticText : public Fl_Box {
  public:
    StaticText(int x, int y, int w, int h, const char* label = nullptr);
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

class BoundedSecretInput : public BoundedInput {
  public:
    BoundedSecretInput(int x, int y, int w, int h);

  protected:
    int text_width() override;
};

}  // namespace kt::ui
