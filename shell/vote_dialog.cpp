/*
 * Builds the vote poster dialog in the comic face, laid out in dialog units, with an icon, the
 * poster text and two buttons. Once shown, it asks the window system for no close control. A close
 * request only brings up a warning box. Only the vote button hides the window, after its thanks
 * box. The refuse button just shows an error box.
 */
#include "shell/vote_dialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>

#include "resources/resources.h"
#include "shell/icons.h"
#include "ui/dialog.h"
#include "ui/fonts.h"
#include "ui/message_box.h"
#include "ui/widgets.h"
#include "ui/window_manager.h"

namespace kt {
namespace {

constexpr const char* kTitle = "Votez DUD KT271 !!!";
constexpr const char* kPoster =
    "Pour plus de puissance électrique :\nVotez DUD KT271 !!! =D\nCe programme transforme vos fichiers en images\n"
    "Si sa ce n'est pas merveilleux !\n\nEt n'oubliez pas les héros du jour sont : \n <:Varuroz:> pour le code de "
    "cette merveille\n <:Qim:> pour cette merveille de musique\n\nDUD KT271 : C'est merveilleux !!!";
constexpr const char* kVote = " Ok je vote !";
constexpr const char* kRefuse = " Non jamais !";
constexpr const char* kCloseCaption = "Petit malin...";
constexpr const char* kCloseText =
    " Tu croyais pouvoir quitter cette fenêtre sans VOTAI ? et bien désolé mais c'est raté...";
constexpr const char* kThanksCaption = "Merci !";
constexpr const char* kThanksText = " Merci Mec (ou Meuf on sait jamais ^^)";
constexpr const char* kBrokenCaption = "Non Merci !";
constexpr const char* kBrokenText = " Désolé mais ce bouton est en panne veuillez utiliser l'autre bouton ;o)";

// The dialog's size in dialog units: the button row ends 129 units down, with the dialog's
// usual margin of 5 below it.
constexpr int kWidth = 200;
// 117 + 12 = 129 for the button row's bottom, plus the margin of 5.
constexpr int kHeight = 134;

}  // namespace

VoteDialog::VoteDialog() : ui::Dialog(0, 0, kTitle, ui::EscapeKey::ignored) {
    const Fl_Font font = ui::dialog_font(ui::DialogFace::comic);
    const ui::DialogUnits units = begin_in_units(font, kWidth, kHeight);
    ui::set_window_icon(this, ICON_VOTE);
    const ui::Rect icon_at = ui::to_pixels(units, 5, 5, 32, 32);
    // Only the position comes from dialog units; the box stays 32 pixels square to match the 32x32
    // icon copy drawn in it.
    auto* picture = new Fl_Box(icon_at.x, icon_at.y, 32, 32);
    picture->image(ui::icon_at(ICON_VOTE, 32, 32));
    auto* poster = ui::place<ui::StaticText>(units, 32, 5, 163, 110, kPoster);
    auto* vote = ui::place<ui::PushButton>(units, 25, 117, 57, 12, kVote, true);
    vote->image(ui::icon_at(ICON_YES, 15, 15));
    vote->callback(on_vote, this);
    auto* refuse = ui::place<ui::PushButton>(units, 105, 117, 57, 12, kRefuse);
    refuse->image(ui::icon_at(ICON_NO, 15, 15));
    refuse->callback(on_refuse, this);
    // Set after the widgets exist, so the poster and both button labels take the comic face at the
    // dialog size.
    ui::use_font({poster, vote, refuse}, font, ui::DIALOG_FONT_SIZE);
    end();
    ui::center_on_screen(this);
}

void VoteDialog::show() {
    ui::Dialog::show();
    // Must follow show(): remove_close_control returns at once for a window that is not yet shown.
    ui::remove_close_control(this);
}

void VoteDialog::close_request() { ui::message_box(kCloseCaption, kCloseText, ui::IconKind::warning); }

void VoteDialog::on_vote(Fl_Widget*, void* data) {
    ui::message_box(kThanksCaption, kThanksText, ui::IconKind::none);
    // message_box runs its own modal loop, so the dialog is hidden only after the thanks box is
    // dismissed.
    static_cast<VoteDialog*>(data)->hide();
}

// Leaves the dialog open; voting is the only way out.
void VoteDialog::on_refuse(Fl_Widget*, void*) { ui::message_box(kBrokenCaption, kBrokenText, ui::IconKind::error); }

void open_vote_dialog(Fl_Window& owner) {
    VoteDialog dialog;
    dialog.run(&owner);
}

}  // namespace kt
