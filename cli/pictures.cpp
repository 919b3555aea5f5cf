#include "cli/pictures.h"

#include <cstdio>
#include <filesystem>

#include "core/names.h"

namespace ktpic {

bool load_all(const char* command, const std::vector<std::string>& paths, std::vector<kt::Picture>& pictures) {
    for (const std::string& path : paths) {
        kt::Picture picture;
        std::string why;
        if (kt::load_picture(path.c_str(), picture, &why) != kt::RESULT_OK) {
            std::fprintf(stderr, "ktpic %s: cannot read picture '%s': %s\n", command, path.c_str(), why.c_str());
            return false;
        }
        pictures.push_back(std::move(picture));
    }
    return true;
}

bool load_assembled(const char* command, const std::vector<std::string>& paths, kt::Picture& picture) {
    std::vector<kt::Picture> pictures;
    if (!load_all(command, paths, pictures)) return false;
    if (kt::assemble_pictures(std::move(pictures), picture) != kt::RESULT_OK) {
        std::fprintf(stderr, "ktpic %s: the pictures together are too large to lay into one\n", command);
        return false;
    }
    return true;
}

void PicturesTold::rectangle_found(const kt::FoundPlace& found) {
    std::fflush(stdout);
    std::fprintf(stderr, "ktpic %s: %s: rectangle at 0x%X (%u;%u)\n", command_,
                 kt::shown_name(paths_[found.picture]).c_str(), found.place.index, found.place.column, found.place.row);
}

void PicturesTold::picture_failed(std::size_t picture, int, const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "ktpic %s: cannot read picture '%s': %s; skipped\n", command_,
                 kt::shown_name(paths_[picture]).c_str(), why.c_str());
}

std::vector<std::string> absolute_paths(const std::vector<std::string>& paths) {
    std::vector<std::string> absolute;
    for (const std::string& path : paths) {
        std::error_code ec;
        const std::filesystem::path made = std::filesystem::absolute(path, ec);
        absolute.push_back(ec ? path : made.string());
    }
    return absolute;
}

bool save(const char* command, const kt::Picture& picture, const std::string& path) {
    std::printf("Writing %s ...\n", kt::shown_name(path).c_str());
    std::fflush(stdout);
    std::string why;
    if (kt::save_picture(picture, path.c_str(), &why) != 1) {
        std::fprintf(stderr, "ktpic %s: cannot write '%s': %s\n", command, kt::shown_name(path).c_str(), why.c_str());
        return false;
    }
    return true;
}

}  // namespace ktpic
