// Pictures dropped on the main dialog: a file manager hands them over as a list of file URIs,
// and the files they carry are extracted next to the first of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/reader/extraction.h"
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

// The status text for `count` files written back, followed by `problem`, which says what kept
// a file from coming back (problem_text), when there is one. With no file back and a problem,
// the problem alone: "Echec : Il manque des morceaux de a.bin...".
std::string drop_count_status(int count, const std::string& problem = "");

// What kept one file of the dropped pictures from coming back, in the words of the status
// line: a write that failed, with its reason; a wrong password; pieces missing; pieces of
// different files; a file of that name already there; a damaged picture. `password_given`
// tells a wrong password from a damaged picture. Empty for a file that came back whole.
std::string problem_text(const FileOutcome& file, bool password_given);

// The status text of a whole extraction: the files that came back and, of those that did not,
// the problem that matters most.
std::string drop_outcome_status(const ExtractionResult& result, std::size_t dropped, bool password_given);

// Extracts every file the dropped pictures carry into the folder of the first one (or `into`,
// when given), the parts of a file gathered from every picture, with `password` when it is not
// empty. Files already there are kept. Touches no window, so it may run on any thread: `control` is told
// drop_reading_status() as each picture is read for the first time, and may stop the run
// before the next picture or file (a file being written is then left out whole). Returns the
// status text.
std::string extract_dropped_pictures(std::string_view uri_list, const std::string& password,
                                     const WorkControl& control = {}, const std::optional<std::string>& into = {});

}  // namespace kt
