/*
 * Puts failure reasons into French. known_reason checks, in order, the C library's error texts for
 * a table of errno codes, then fixed English phrases of the program's writers, then one phrase
 * found anywhere in the reason. The first match wins. french_reason falls back to the reason as
 * given, and the two status builders prefix "Echec : " and the shown name.
 */
#include "shell/reasons.h"

#include <cerrno>
#include <cstring>

#include "core/names.h"

namespace kt {
namespace {

// The errors a user meets when files are read and written, with what a French system says.
struct ErrorText {
    // Matched through strerror() at call time, so the comparison uses whatever text the C library
    // gives for this code.
    int code;
    const char* text;
};
constexpr ErrorText kErrors[] = {
    {EACCES, "Permission refusée"},
    {EPERM, "Opération non permise"},
    {ENOSPC, "Plus de place sur le disque"},
    {EDQUOT, "Quota de disque dépassé"},
    {EROFS, "Système de fichiers en lecture seule"},
    {ENOENT, "Fichier introuvable"},
    {ENAMETOOLONG, "Nom trop long"},
    {EIO, "Erreur d'entrée/sortie"},
    {EISDIR, "C'est un dossier"},
    {ENOTDIR, "Ce n'est pas un dossier"},
    {EEXIST, "Le fichier existe déjà"},
    {EFBIG, "Fichier trop gros"},
    {ENOMEM, "Plus assez de mémoire"},
    {EMFILE, "Trop de fichiers ouverts"},
    {ENFILE, "Trop de fichiers ouverts sur le système"},
    {ELOOP, "Trop de liens symboliques"},
    {ETXTBSY, "Fichier occupé"},
    {EBUSY, "Périphérique ou ressource occupé"},
    {ENXIO, "Périphérique introuvable"},
    {ENODEV, "Périphérique introuvable"},
    {ESTALE, "Fichier réseau périmé"},
    {ETIMEDOUT, "Délai d'attente dépassé"},
    {EINTR, "Appel interrompu"},
};

// What our own writers say in English, and its French.
struct OwnText {
    const char* english;
    const char* text;
};
// Several English phrasings share one French text, since different writers word the same failure
// differently.
constexpr OwnText kOwnTexts[] = {
    {"something other than a regular file stands there", "Autre chose qu'un fichier porte ce nom"},
    {"something other than a regular file stands at its name", "Autre chose qu'un fichier porte ce nom"},
    {"a file of that name exists", "Un fichier de ce nom existe déjà"},
    {"a file of that name appeared meanwhile", "Un fichier de ce nom existe déjà"},
    {"the file there is read-only", "Le fichier en place est en lecture seule"},
    {"the file of that name is read-only", "Le fichier en place est en lecture seule"},
    {"is a folder", "C'est un dossier"},
    {"out of memory", "Plus assez de mémoire"},
    {"read short", "Lecture incomplète"},
};

// "a part could not be written: No space left on device" ends with "No space left on device",
// preceded by ": ", so it matches. "x is a folder" does not match "is a folder", because "x " does
// not end with ": ". A word that only happens to end the text is not taken for a reason.
bool ends_with_reason(std::string_view why, std::string_view reason) {
    if (why.size() < reason.size() || why.substr(why.size() - reason.size()) != reason) return false;
    // The whole reason, or what follows the last ": " of a longer one.
    const std::string_view before = why.substr(0, why.size() - reason.size());
    return before.empty() || before.ends_with(": ");
}

}  // namespace

std::optional<std::string> known_reason(std::string_view why) {
    for (const ErrorText& e : kErrors) {
        // ENXIO and ENODEV both give the same French text.
        if (ends_with_reason(why, std::strerror(e.code))) return e.text;
    }
    for (const OwnText& t : kOwnTexts) {
        if (ends_with_reason(why, t.english)) return t.text;
    }
    // A restored file refused before it is written, for the room the folder has left.
    if (why.find("the folder has room for") != std::string_view::npos) return "Plus de place sur le disque";
    return std::nullopt;
}

std::string french_reason(std::string_view why) {
    std::optional<std::string> known = known_reason(why);
    // An unknown reason, for example an English text of a library, is shown as it came.
    return known ? *known : std::string(why);
}

std::string cannot_write_status(const std::string& file, const std::string& why) {
    return "Echec : " + shown_name(file) + " : " + french_reason(why);
}

std::string cannot_open_folder_status(const std::string& folder, const std::string& why) {
    // An empty folder name is shown as ".", so the status never has an empty name.
    return "Echec : Dossier " + shown_name(folder.empty() ? "." : folder) + " : " + french_reason(why);
}

}  // namespace kt
