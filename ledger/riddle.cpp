#include "ledger/riddle.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/files.h"
#include "core/text_1252.h"

namespace kt {
namespace {

// What the player reads, in UTF-8 for the windows.

// A message box: its caption and its text.
struct BoxText {
    const char* caption;
    const char* text;
};

// An empty answer, the two jokes, a wrong answer.
constexpr BoxText kEmptyBox = {"...", "Stupid : Tu n'as rien entré..."};
constexpr const char* kFortyTwoStatus = "Eh oh c'est pas le DUD Quorvat ici !";
constexpr const char* kHapStatus = "Go R+V :hap:";
constexpr BoxText kWrongBox = {"eh non...", "Mauvaise réponse..."};
constexpr const char* kWrongStatus = "Echec : Vous n'avez pas reussi à répondre...";

// A right answer, and the chooser it opens.
constexpr BoxText kWonBox = {
    "Contragulations !",
    "Bien joué vous avez gagné 1 baton !\nSelectionnez maintenant le fichier où est crypté votre nombre de "
    "bâtons... Si vous n'en n'avez pas encore indiquez juste votre surnom il sera stocké dans le fichier créée !"};
constexpr const char* kWonCaption = kWonBox.caption;
constexpr const char* kWonStatus = "Bien joué vous avez gagné 1 bâton !";
constexpr const char* kChooserTitle = "Selectione le fichier des batons cryptées ou entre ton nom !";
constexpr const char* kChooserFilter = "Bâtons Files";

// What became of the ledger.
constexpr const char* kUnreadableStatus = "Impossible de lire ce fichier de bâtons... Il reste comme il était !";
constexpr const char* kOneBatonStatus = "Désolé seul 1 bâton par énigme est autorisé...";
constexpr const char* kUnwritableStatus = "Des forces occultes (Avast) empêche le fichier de s'écrire...";
constexpr const char* kAddedMiddle = " + 1 bâton pour vous !\nVous avez au total : ";
constexpr const char* kAddedEnd = " bâtons !";
constexpr const char* kCreatedEnd =
    " vous avez désormais 1 bâton dans votre fichier à bâtons... La course est lancé au meilleurs bâtonneurs !";

// Compared whole and byte for byte, after lower-casing: no blank is trimmed.
constexpr std::array<std::string_view, 9> kAcceptedAnswers = {
    "e",
    "la lettre e",
    "lettre e",
    "la lettre 'e'",
    "lettre 'e'",
    "la lettre \"e\"",
    "lettre \"e\"",
    "the elder scrolls arena",
    "the elder scrolls: arena",
};

// Only A to Z change; accented capitals stay as they are.
std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Adds the baton to the ledger at `path`, which exists.
void award_to_existing(RiddleHost& host, const std::string& path, const std::string& answer) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A directory, a device or a pipe is no ledger that could be read, and never replaced.
    if (!fs::is_regular_file(path, ec)) {
        host.set_status(kUnreadableStatus);
        return;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        host.set_status(kUnreadableStatus);
        return;
    }
    BatonLedger ledger;
    const int result = read_baton_ledger(file, ledger);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        host.set_status(kUnreadableStatus);
        return;
    }
    if (result != RESULT_OK) {
        host.set_status(ledger_refusal(result).status);
        return;
    }

    for (const BatonEntry& entry : ledger.entries) {
        if (entry.enigma_name == RIDDLE_ENIGMA_NAME) {
            host.set_status(kOneBatonStatus);
            return;
        }
    }

    append_baton_entry(ledger, RIDDLE_ENIGMA_NAME, RIDDLE_TEXT, RIDDLE_AUTHOR, answer, host.local_time());
    if (!save_baton_ledger(path, ledger)) {
        host.set_status(kUnwritableStatus);
        return;
    }
    host.message_box(
        kWonCaption,
        cp1252_to_utf8(ledger.player_name) + kAddedMiddle + std::to_string(ledger.entry_count()) + kAddedEnd,
        MessageKind::information);
}

// Creates a ledger at `path`, which does not exist, for the player named after it.
void award_to_new(RiddleHost& host, const std::string& path, const std::string& answer) {
    BatonLedger ledger;
    ledger.player_name = utf8_to_1252(bare_name(path));
    append_baton_entry(ledger, RIDDLE_ENIGMA_NAME, RIDDLE_TEXT, RIDDLE_AUTHOR, answer, host.local_time());
    if (!save_baton_ledger(path, ledger)) {
        host.set_status(kUnwritableStatus);
        return;
    }
    host.message_box(kWonCaption, cp1252_to_utf8(ledger.player_name) + kCreatedEnd, MessageKind::information);
}

}  // namespace

BatonDate local_baton_date() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    BatonDate date;
    date.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    date.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    date.day_of_week = static_cast<std::uint16_t>(local.tm_wday);
    date.day = static_cast<std::uint16_t>(local.tm_mday);
    date.hour = static_cast<std::uint16_t>(local.tm_hour);
    date.minute = static_cast<std::uint16_t>(local.tm_min);
    date.second = static_cast<std::uint16_t>(local.tm_sec);
    date.millisecond = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
    return date;
}

bool is_accepted_answer(std::string_view lowered) {
    for (std::string_view accepted : kAcceptedAnswers) {
        if (lowered == accepted) return true;
    }
    return false;
}

int check_riddle_answer(RiddleHost& host) {
    // The answer is stored as the player typed it; only the comparison is lower-cased.
    const std::string answer = utf8_to_1252(host.answer_text());
    if (answer.empty()) {
        host.message_box(kEmptyBox.caption, kEmptyBox.text, MessageKind::warning);
        host.set_status(kEmptyBox.text);
        return 0;
    }
    const std::string lowered = lower_ascii(answer);
    if (!is_accepted_answer(lowered)) {
        if (lowered == "42") {
            host.set_status(kFortyTwoStatus);
        } else if (lowered == "hap") {
            host.set_status(kHapStatus);
        } else {
            host.message_box(kWrongBox.caption, kWrongBox.text, MessageKind::error);
            host.set_status(kWrongStatus);
        }
        return 0;
    }

    host.message_box(kWonBox.caption, kWonBox.text, MessageKind::information);
    host.set_status(kWonStatus);

    const std::optional<std::string> path = host.choose_ledger_file({kChooserTitle, kChooserFilter, "*"});
    if (!path || path->empty()) return 1;  // no baton recorded; the status line keeps the news

    // Only a path where nothing exists makes a new player: a file that is there but cannot
    // be read is never replaced.
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(*path, ec);
    if (status.type() == fs::file_type::not_found) {
        award_to_new(host, *path, answer);
    } else if (ec) {
        host.set_status(kUnreadableStatus);
    } else {
        award_to_existing(host, *path, answer);
    }
    return 1;
}

}  // namespace kt
