#pragma once
// The riddle's answer check and baton award, free of any window: it talks to the player
// through a RiddleHost, which the desktop program implements with its dialogs.
#include <optional>
#include <string>
#include <string_view>

#include "ledger/baton_ledger.h"

namespace kt {

// The riddle, as written into every baton entry (Windows-1252; the text is 95 bytes).
inline constexpr std::string_view RIDDLE_ENIGMA_NAME = "KT Picture";
inline constexpr std::string_view RIDDLE_TEXT =
    "Je suis au d\xE9"
    "but de l'ennui.\nL'esprit.\nJe termine la vie\nLe g\xE9"
    "nie\nJe commence et finis l'envie.";
inline constexpr std::string_view RIDDLE_AUTHOR = "Varuroz";
static_assert(RIDDLE_TEXT.size() == 95);

// What a message box of the riddle tells the player: good news, a warning or an error. The
// host shows each its own way (the desktop program with the matching standard icon).
enum class MessageKind { information, warning, error };

// What the save-file chooser is asked to show.
struct LedgerChooserRequest {
    std::string title;        // UTF-8
    std::string filter_name;  // UTF-8
    std::string pattern;      // "*": any file
};

// The player's side of the check. Every text passed in or out is UTF-8.
class RiddleHost {
  public:
    virtual ~RiddleHost() = default;
    // The riddle dialog's answer field, as typed.
    virtual std::string answer_text() = 0;
    // The main window's status line.
    virtual void set_status(const std::string& text) = 0;
    // A message box with one OK button, owned by the riddle dialog and brought to the front.
    virtual void message_box(const std::string& caption, const std::string& text, MessageKind kind) = 0;
    // The save-file chooser: no question before an existing file is chosen, no test that it
    // exists, no default extension. The chosen path, or nothing when cancelled.
    virtual std::optional<std::string> choose_ledger_file(const LedgerChooserRequest& request) = 0;
    // The local date and time now, with milliseconds; day of the week 0 is Sunday.
    virtual BatonDate local_time() = 0;
};

// The local date and time now, as a host's local_time gives it.
BatonDate local_baton_date();

// Checks the answer in the host's field. 0 when it was empty, a joke or wrong: the riddle
// stays open. 1 when it was right, whatever then became of the ledger: the riddle closes.
// A right answer asks for the player's ledger and adds one baton to it, one per riddle, or
// creates it for a new player named after the file; the status line tells the outcome.
int check_riddle_answer(RiddleHost& host);

// Whether a lower-cased Windows-1252 answer is one of the accepted ones.
bool is_accepted_answer(std::string_view lowered);

}  // namespace kt
