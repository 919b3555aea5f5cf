// The riddle dialog: a word riddle, a field for the answer, and the window side of the answer
// check (message boxes, the ledger chooser, the main dialog's status line).
#pragma once

#include <functional>
#include <string>

#include "ledger/riddle.h"
#include "ui/dialog.h"

class Fl_Input;
class Fl_Window;

namespace kt {

// Where the riddle's news goes: the status line of the window that opened it.
using StatusLine = std::function<void(const std::string&)>;

class RiddleDialog : public ui::Dialog, private RiddleHost {
  public:
    explicit RiddleDialog(StatusLine status);

  private:
    std::string answer_text() override;
    void set_status(const std::string& text) override;
    void message_box(const std::string& caption, const std::string& text, MessageKind kind) override;
    std::optional<std::string> choose_ledger_file(const LedgerChooserRequest& request) override;
    BatonDate local_time() override;

    static void on_answer(Fl_Widget* widget, void* data);
    static void on_lol(Fl_Widget* widget, void* data);

    StatusLine status_;
    Fl_Input* answer_ = nullptr;
};

// Opens the riddle in its own loop: its owner (the main dialog) stays usable, and the window
// manager keeps the riddle above it. The riddle's news goes to `status`.
void open_riddle_dialog(Fl_Window& owner, StatusLine status);

}  // namespace kt
