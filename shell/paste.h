// Copy and paste in the main dialog, apart from the X clipboard itself: where a pasted
// picture's files go, the status texts, and the work that extracts a pasted picture or makes
// the PNG that a copy offers. Nothing here touches a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/worker.h"

namespace kt {

// The status texts of copy and paste, in UTF-8.
inline constexpr const char* COPY_ONE_PICTURE = "Image copiée dans le presse-papiers !";
inline constexpr const char* COPY_FAILED = "Echec : Impossible de copier l'image...";
inline constexpr const char* PASTE_INTO_CHOSEN_FOLDER = "(dans le dossier du fichier choisi)";
inline constexpr const char* PASTE_INTO_HOME = "(dans le dossier personnel)";

// "12 images copiées dans le presse-papiers (fichiers) !": several pictures go on the
// clipboard as their files.
std::string copied_pictures_status(std::size_t count);

// Where the files of a pasted picture go, which has no folder of its own: the chosen file's
// folder when a file is chosen, else the home folder.
struct PasteFolder {
    std::string path;
    bool home = false;
};
PasteFolder paste_folder(const std::string& chosen_file);

// The status of a pasted picture's extraction: the drop's text, and where the files went
// whenever any were written or kept.
std::string pasted_status(const std::string& drop_status, const PasteFolder& folder);

// What the clipboard held for a paste.
enum class PastedKind { png, bmp };

// Extracts the files a pasted picture carries into `folder`, as a drop does (files already
// there are kept). The picture goes through a private temporary file, removed at the end.
// Touches no window. Returns the status text.
std::string extract_pasted_picture(const std::vector<std::uint8_t>& bytes, PastedKind kind, const PasteFolder& folder,
                                   const std::string& password, const WorkControl& control = {});

// The picture at `path` encoded as PNG in memory, for the clipboard (the desktop program writes
// BMP). Nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> picture_as_png(const std::string& path);

}  // namespace kt
