#include "shell/riddle_dialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Input.H>

#include "ledger/text_1252.h"
#include "resources/resources.h"
#include "shell/main_dialog.h"
#include "shell/ui.h"
#include "shell/widgets.h"

namespace kt {
namespace {

constexpr const char* kTitle = "Enigme ={)";
constexpr const char* kHint = "(Wikipedia safe)";
constexpr const char* kAnswer = " Je connais la réponse !";
constexpr const char* kLol = " lol";
constexpr const char* kLolStatus = "C'est tout ? pas de réponse plus constructive ?";

constexpr int kWidth = 170;
constexpr int kHeight = 95;

}  // namespace

RiddleDialog::RiddleDialog(MainDialog& main_dialog) : Fl_Double_Window(0, 0, kTitle), main_dialog_(main_dialog) {
    const Fl_Font font = ui::dialog_font(ui::DialogFace::palatino);
    const int size = ui::DIALOG_FONT_SIZE;
    const ui::DialogUnits units = ui::measure_dialog_units(font, size);
    Fl_Double_Window::size(units.x(kWidth), units.y(kHeight));
    ui::set_window_icon(this, ICON_RIDDLE);
    callback(on_close, this);

    begin();
    const ui::Rect icon_at = ui::to_pixels(units, 5, 5, 32, 32);
    ui::make_standard_icon(icon_at.x, icon_at.y, 32, IconKind::none, true);
    static const std::string question = cp1252_to_utf8(RIDDLE_TEXT);
    const ui::Rect text_at = ui::to_pixels(units, 32, 5, 150, 42);
    auto* text = new ui::StaticText(text_at.x, text_at.y, text_at.w, text_at.h, question.c_str());
    const ui::Rect hint_at = ui::to_pixels(units, 32, 46, 150, 10);
    auto* hint = new ui::StaticText(hint_at.x, hint_at.y, hint_at.w, hint_at.h, kHint);
    const ui::Rect field_at = ui::to_pixels(units, 15, 60, 140, 12);
    answer_ = new Fl_Input(field_at.x, field_at.y, field_at.w, field_at.h);
    answer_->box(FL_DOWN_BOX);
    answer_->textfont(font);
    answer_->textsize(size);
    const ui::Rect check_at = ui::to_pixels(units, 22, 75, 87, 12);
    auto* check = new ui::PushButton(check_at.x, check_at.y, check_at.w, check_at.h, kAnswer, true);
    check->image(ui::icon_at(ICON_YES, 15, 15));
    check->callback(on_answer, this);
    const ui::Rect lol_at = ui::to_pixels(units, 122, 75, 25, 12);
    auto* lol = new ui::PushButton(lol_at.x, lol_at.y, lol_at.w, lol_at.h, kLol);
    lol->image(ui::icon_at(ICON_NO, 15, 15));
    lol->callback(on_lol, this);
    for (Fl_Widget* widget : {static_cast<Fl_Widget*>(text), static_cast<Fl_Widget*>(hint),
                              static_cast<Fl_Widget*>(check), static_cast<Fl_Widget*>(lol)}) {
        widget->labelfont(font);
        widget->labelsize(size);
    }
    end();
    ui::center_on_screen(this);
}

std::string RiddleDialog::answer_text() { return answer_->value(); }

void RiddleDialog::set_status(const std::string& text) { main_dialog_.set_status(text); }

void RiddleDialog::message_box(const std::string& caption, const std::string& text, IconKind icon) {
    ui::message_box(caption, text, icon);
}

std::optional<std::string> RiddleDialog::choose_ledger_file(const LedgerChooserRequest& request) {
    ui::ChooserRequest chooser;
    chooser.title = request.title;
    chooser.filter_name = request.filter_name;
    chooser.pattern = request.pattern;
    chooser.must_exist = false;
    return ui::choose_file(chooser);
}

BatonDate RiddleDialog::local_time() { return local_baton_date(); }

void RiddleDialog::on_close(Fl_Widget*, void* data) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    static_cast<RiddleDialog*>(data)->hide();
}

void RiddleDialog::on_answer(Fl_Widget*, void* data) {
    auto* dialog = static_cast<RiddleDialog*>(data);
    if (check_riddle_answer(*dialog) == 1) dialog->hide();
}

void RiddleDialog::on_lol(Fl_Widget*, void* data) {
    auto* dialog = static_cast<RiddleDialog*>(data);
    dialog->main_dialog_.set_status(kLolStatus);
    dialog->hide();
}

void open_riddle_dialog(MainDialog& main_dialog) {
    RiddleDialog dialog(main_dialog);
    ui::run_dialog(&dialog);
}

}  // namespace kt
