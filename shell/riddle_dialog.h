// The riddle dialog: a word riddle, a field for the answer, and the window side of the answer
// check (message boxes, the ledger chooser, the main dialog's status line).
#pragma once

#include "ledger/riddle.h"
#include "shell/dialog.h"

class Fl_Input;

namespace kt {

class MainDialog;

class RiddleDialog : public ui::Dialog, private RiddleHost {
  public:
    explicit RiddleDialog(MainDialog& main_dialog);

  private:
    std::string answer_text() override;
    void set_status(const std::string& text) override;
    void message_box(const std::string& caption, const std::string& text, MessageKind kind) override;
    std::optional<std::string> choose_ledger_file(const LedgerChooserRequest& request) override;
    BatonDate local_time() override;

    static void on_answer(Fl_Widget* widget, void* data);
    static void on_lol(Fl_Widget* widget, void* data);

    MainDialog& main_dialog_;
    Fl_Input* answer_ = nullptr;
};

// Opens the riddle in its own loop: the main dialog stays usable, and the window manager
// keeps the riddle above it. The riddle's news goes to the main dialog's status line.
void open_riddle_dialog(MainDialog& main_dialog);

}  // namespace kt
