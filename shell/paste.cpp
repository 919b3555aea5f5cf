/*
 * Helpers for copy and paste that never touch a window. paste_folder picks where a paste's files
 * go, and pasted_status adds that folder to the status text. extract_pasted_picture writes the
 * pasted bytes into a private scratch folder, hands that file to the drop extraction as a
 * one-entry URI list, then removes the file and the folder. picture_as_png reads a picture file
 * and re-encodes it as PNG bytes for a copy.
 */
#include "shell/paste.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "codec/png_file.h"
#include "codec/reader/picture.h"
#include "core/output.h"
#include "core/results.h"
#include "shell/drop.h"
#include "shell/open_files.h"

namespace kt {
namespace {

// HOME when it is set and not empty, else the password entry of the real user, else "/", so a
// paste always has a folder.
std::string home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) return user->pw_dir;
    return "/";
}

// The drop's texts that say nothing was written or kept anywhere.
bool nothing_written(const std::string& status) {
    // A status in this list goes back from pasted_status unchanged, with no folder note appended.
    for (const char* text : {DROP_NOTHING, DROP_UNREADABLE, DROP_NO_RECTANGLE, DROP_NO_FILE, DROP_NEED_PASSWORD}) {
        if (status == text) return true;
    }
    return false;
}

}  // namespace

std::string copied_pictures_status(std::size_t count) {
    return std::to_string(count) + " images copiées dans le presse-papiers (fichiers) !";
}

PasteFolder paste_folder(const std::string& chosen_file) {
    if (!chosen_file.empty()) {
        std::error_code ec;
        const std::filesystem::path full = std::filesystem::absolute(chosen_file, ec);
        // When absolute() fails, the chosen path is used as given. A bare name like "a.bin" then
        // has an empty parent and falls through to the home folder. With "/data/photos/a.bin" the
        // folder is "/data/photos".
        const std::string folder = (ec ? std::filesystem::path(chosen_file) : full).parent_path().string();
        if (!folder.empty()) return {folder, false};
    }
    return {home_folder(), true};
}

std::string pasted_status(const std::string& drop_status, const PasteFolder& folder) {
    if (nothing_written(drop_status)) return drop_status;
    return drop_status + " " + (folder.home ? PASTE_INTO_HOME : PASTE_INTO_CHOSEN_FOLDER);
}

std::string extract_pasted_picture(const std::vector<std::uint8_t>& bytes, PastedKind kind, const PasteFolder& folder,
                                   const std::string& password, const WorkControl& control) {
    // A folder of our own, so that no other user or program can put anything at the name.
    std::string scratch = (std::filesystem::temp_directory_path() / "ktpicture-paste-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, through the writable buffer that data()
    // exposes. A failure is reported like an unreadable drop.
    if (mkdtemp(scratch.data()) == nullptr) return DROP_UNREADABLE;
    const std::string name = kind == PastedKind::png ? "pasted.png" : "pasted.bmp";
    OutputFolder temp;
    // Stays "unreadable" if the scratch folder cannot be opened or the file cannot be written.
    std::string status = DROP_UNREADABLE;
    if (OutputFolder::open(scratch, temp) == RESULT_OK &&
        write_output(temp, name, bytes.data(), bytes.size(), Existing::REPLACE) == RESULT_OK) {
        status = extract_dropped_pictures(file_uri_list({scratch + "/" + name}), password, control, folder.path);
        // The file goes first, so the remove() below finds the folder empty. The error_code keeps
        // a failed removal from throwing.
        temp.remove(name);
    }
    std::error_code ec;
    std::filesystem::remove(scratch, ec);
    return pasted_status(status, folder);
}

std::optional<std::vector<std::uint8_t>> picture_as_png(const std::string& path) {
    Picture picture;
    // Nothing is returned when either loading or encoding fails.
    if (load_picture(path.c_str(), picture) != RESULT_OK) return std::nullopt;
    std::vector<std::uint8_t> png;
    if (encode_rgb_png(png, picture.width, picture.height, picture.rgb.data(), PngCompression::TRY) != RESULT_OK) {
        return std::nullopt;
    }
    return png;
}

}  // namespace kt
