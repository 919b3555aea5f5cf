// The vote dialog: the credits on a campaign poster. It cannot be closed and its refusal
// button is broken, so the only way out is to vote.
#pragma once

#include <FL/Fl_Double_Window.H>

namespace kt {

class VoteDialog : public Fl_Double_Window {
  public:
    VoteDialog();
    // Asks for a title bar without a close control, once the window is shown.
    void show() override;

  private:
    static void on_close(Fl_Widget* widget, void* data);
    static void on_vote(Fl_Widget* widget, void* data);
    static void on_refuse(Fl_Widget* widget, void* data);
};

}  // namespace kt
