// The vote dialog: the credits on a campaign poster. It cannot be closed and its refusal
// button is broken, so the only way out is to vote.
#pragma once

#include "ui/dialog.h"

namespace kt {

class VoteDialog : public ui::Dialog {
  public:
    VoteDialog();
    // Asks for a title bar without a close control, once the window is shown.
    void show() override;

  protected:
    // Refused with a message box: only the vote closes the dialog. Escape does nothing.
    void close_request() override;

  private:
    static void on_vote(Fl_Widget* widget, void* data);
    static void on_refuse(Fl_Widget* widget, void* data);
};

// Opens the vote dialog in its own loop: the owner (the main dialog) stays usable, and the
// window manager keeps the vote dialog above it.
void open_vote_dialog(Fl_Window& owner);

}  // namespace kt
