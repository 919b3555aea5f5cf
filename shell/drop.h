// Pictures dropped on the main dialog: a file manager hands them over as a list of file URIs,
// and the files they carry are extracted next to the first of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// The status text for `count` files written back; `incomplete` names a file that came back
// short of some of its parts (or is empty).
std::string drop_count_status(int count, const std::string& incomplete = "");

// Extracts every file the dropped pictures carry into the folder of the first one (which
// becomes the current directory), the parts of a file gathered from every picture, with
// `password` when it is not empty. Returns the status text.
std::string extract_dropped_pictures(std::string_view uri_list, const std::string& password);

}  // namespace kt
