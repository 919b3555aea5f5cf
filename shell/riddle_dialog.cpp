/*
 * Builds the riddle dialog and acts as the host that check_riddle_answer calls back into. It
 * supplies the typed answer, the owner's status line, message boxes with standard icons, a ledger
 * file chooser and the local time. The answer button closes the dialog only when the check returns
 * 1. The "lol" button writes a fixed status and closes it. open_riddle_dialog builds the dialog on
 * the stack and runs it over its owner window.
 */
#include "shell/riddle_dialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Input.H>

#include <utility>

#include "core/text_1252.h"
#include "resources/resources.h"
#include "shell/icons.h"
#include "ui/desktop_chooser.h"
#include "ui/dialog.h"
#include "ui/fonts.h"
#include "ui/message_box.h"
#include "ui/widgets.h"
#include "ui/window_manager.h"

namespace kt {
namespace {

constexpr const char* kTitle = "Enigme ={)";
constexpr const char* kHint = "(Wikipedia safe)";
constexpr const char* kAnswer = " Je connais la réponse !";
constexpr const char* kLol = " lol";
constexpr const char* kLolStatus = "C'est tout ? pas de réponse plus constructive ?";

// Size in dialog units, turned into pixels by begin_in_units for the Palatino dialog font.
constexpr int kWidth = 170;
constexpr int kHeight = 95;

// The riddle's messages with the standard icon of their kind.
ui::IconKind icon_of(MessageKind kind) {
    // Every MessageKind returns inside the switch. The return after it covers only a value outside
    // the three.
    switch (kind) {
        case MessageKind::information:
            return ui::IconKind::information;
        case MessageKind::warning:
            return ui::IconKind::warning;
        case MessageKind::error:
            return ui::IconKind::error;
    }
    return ui::IconKind::none;
}

}  // namespace

RiddleDialog::RiddleDialog(StatusLine status)
    : ui::Dialog(0, 0, kTitle, ui::EscapeKey::ignored), status_(std::move(status)) {
    const Fl_Font font = ui::dialog_font(ui::DialogFace::palatino);
    const ui::DialogUnits units = begin_in_units(font, kWidth, kHeight);
    ui::set_window_icon(this, ICON_RIDDLE);
    // Only the position is in dialog units. The icon's size is a fixed 32 pixels.
    const ui::Rect icon_at = ui::to_pixels(units, 5, 5, 32, 32);
    ui::make_standard_icon(icon_at.x, icon_at.y, 32, ui::IconKind::question);
    // Static, so the text converted from Windows-1252 outlives the constructor, and every later
    // riddle dialog reuses the one conversion.
    static const std::string question = cp1252_to_utf8(RIDDLE_TEXT);
    auto* text = ui::place<ui::StaticText>(units, 32, 5, 150, 42, question.c_str());
    auto* hint = ui::place<ui::StaticText>(units, 32, 46, 150, 10, kHint);
    answer_ = ui::place<Fl_Input>(units, 15, 60, 140, 12);
    answer_->box(FL_DOWN_BOX);
    // The input field gets its font through textfont and textsize. use_font below sets the labels
    // of the other four widgets.
    answer_->textfont(font);
    answer_->textsize(ui::DIALOG_FONT_SIZE);
    auto* check = ui::place<ui::PushButton>(units, 22, 75, 87, 12, kAnswer, true);
    check->image(ui::icon_at(ICON_YES, 15, 15));
    check->callback(on_answer, this);
    auto* lol = ui::place<ui::PushButton>(units, 122, 75, 25, 12, kLol);
    lol->image(ui::icon_at(ICON_NO, 15, 15));
    lol->callback(on_lol, this);
    ui::use_font({text, hint, check, lol}, font, ui::DIALOG_FONT_SIZE);
    end();
    ui::center_on_screen(this);
}

std::string RiddleDialog::answer_text() { return answer_->value(); }

// Forwards to the StatusLine the owner passed in, so the riddle's messages land on the main
// dialog's status line.
void RiddleDialog::set_status(const std::string& text) { status_(text); }

void RiddleDialog::message_box(const std::string& caption, const std::string& text, MessageKind kind) {
    ui::message_box(caption, text, icon_of(kind));
}

std::optional<std::string> RiddleDialog::choose_ledger_file(const LedgerChooserRequest& request) {
    ui::ChooserRequest chooser;
    chooser.title = request.title;
    chooser.filter_name = request.filter_name;
    chooser.pattern = request.pattern;
    // must_exist is false, so the chooser also accepts the name of a ledger file that does not
    // exist yet.
    chooser.must_exist = false;
    chooser.parent = this;
    return ui::choose_file(chooser);
}

BatonDate RiddleDialog::local_time() { return local_baton_date(); }

void RiddleDialog::on_answer(Fl_Widget*, void* data) {
    auto* dialog = static_cast<RiddleDialog*>(data);
    // Any result other than 1 leaves the dialog open for another try.
    if (check_riddle_answer(*dialog) == 1) dialog->hide();
}

void RiddleDialog::on_lol(Fl_Widget*, void* data) {
    auto* dialog = static_cast<RiddleDialog*>(data);
    dialog->status_(kLolStatus);
    dialog->hide();
}

void open_riddle_dialog(Fl_Window& owner, StatusLine status) {
    // The dialog is destroyed when this function returns, after run() ends.
    RiddleDialog dialog(std::move(status));
    dialog.run(&owner);
}

}  // namespace kt
