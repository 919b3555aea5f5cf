// Pictures dropped on the main dialog: a file manager hands them over as a list of file URIs,
// and the files they carry are extracted next to the first of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/worker.h"

namespace kt {

// The local paths of a text/uri-list: file URIs (with an empty or "localhost" host), their
// %XX escapes decoded, and plain absolute paths. Comments, blank lines and other schemes are
// left out.
std::vector<std::string> parse_uri_list(std::string_view text);

// The status texts of a drop, in UTF-8.
inline constexpr const char* DROP_NOTHING = "Echec : Déposez des images BMP ou PNG !";
inline constexpr const char* DROP_UNREADABLE = "Echec : Une des images déposées est illisible...";
inline constexpr const char* DROP_NO_RECTANGLE = "Echec : Aucun fichier n'est caché dans ces images...";
inline constexpr const char* DROP_NO_FILE = "Echec : Aucun fichier n'est sorti de ces images...";
inline constexpr const char* DROP_NEED_PASSWORD = "Echec : Ces images sont protégées, tapez d'abord le mot de passe !";
// While the pictures are read.
inline constexpr const char* DROP_READING = "Lecture des images";

// The status text while the pictures are read: DROP_READING with the pictures read so far of
// those dropped, "Lecture des images (2/5)".
std::string drop_reading_status(std::size_t read, std::size_t count);

// The status text for `count` files written back; `incomplete` names a file that did not come
// back because some of its parts are missing (or is empty); `kept` names a file that was not
// written because a file of that name is already there (or is empty).
std::string drop_count_status(int count, const std::string& incomplete = "", const std::string& kept = "");

// Extracts every file the dropped pictures carry into the folder of the first one (or `into`,
// when given), the parts of a file gathered from every picture, with `password` when it is not
// empty. Files already there are kept. Touches no window, so it may run on any thread: `control` is told
// drop_reading_status() as each picture is read for the first time, and may stop the run
// before the next picture or file (a file being written is then left out whole). Returns the
// status text.
std::string extract_dropped_pictures(std::string_view uri_list, const std::string& password,
                                     const WorkControl& control = {}, const std::optional<std::string>& into = {});

}  // namespace kt
