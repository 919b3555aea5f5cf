/*
 * Loads pictures named on the command line, lays several into one, reports where extracted
 * rectangles came from, and saves a picture, each failure told on standard error with the "ktpic
 * COMMAND:" prefix. RectangleOrigins is handed to extraction as its observer: rectangle_found and
 * picture_failed receive picture indexes into the same `paths` list, keep a count per picture, and
 * afterwards empty_pictures names the ones that yielded nothing. Its lines are either written at
 * once or gathered in `pending_` and written in blocks, so flush must run before the object goes
 * away, which the destructor does.
 */
#include "cli/pictures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "codec/picture_format.h"
#include "core/names.h"

namespace ktpic {

// Stops at the first picture that fails; the pictures loaded before it stay in `pictures`.
// file_path turns the argument "-" into standard input.
bool load_all(const char* command, const std::vector<std::string>& paths, std::vector<kt::Picture>& pictures) {
    for (const std::string& path : paths) {
        kt::Picture picture;
        std::string why;
        if (kt::load_picture(file_path(path).c_str(), picture, &why) != kt::RESULT_OK) {
            std::fprintf(stderr, "ktpic %s: cannot read picture '%s': %s\n", command, kt::shown_name(path).c_str(),
                         why.c_str());
            return false;
        }
        pictures.push_back(std::move(picture));
    }
    return true;
}

bool load_assembled(const char* command, const std::vector<std::string>& paths, kt::Picture& picture) {
    std::vector<kt::Picture> pictures;
    if (!load_all(command, paths, pictures)) return false;
    // The pictures are moved in. Any result other than RESULT_OK is reported as the pictures being
    // too large together.
    if (kt::assemble_pictures(std::move(pictures), picture) != kt::RESULT_OK) {
        std::fprintf(stderr, "ktpic %s: the pictures together are too large to lay into one\n", command);
        return false;
    }
    return true;
}

RectangleOrigins::RectangleOrigins(const char* command, const std::vector<std::string>& paths)
    : command_(command), paths_(paths) {
    struct stat out {};
    struct stat err {};
    // Line by line when either fstat fails, or when both descriptors name the same file (same
    // device and inode). For example, "> log 2>&1" gives one inode for both, so each line goes out
    // at once.
    line_by_line_ = ::fstat(STDOUT_FILENO, &out) != 0 || ::fstat(STDERR_FILENO, &err) != 0 ||
                    (out.st_dev == err.st_dev && out.st_ino == err.st_ino);
}

void RectangleOrigins::flush() {
    if (pending_.empty()) return;
    std::fwrite(pending_.data(), 1, pending_.size(), stderr);
    pending_.clear();
}

void RectangleOrigins::rectangle_found(const kt::FoundPlace& found) {
    // `found_` is sized lazily to one slot per path, all zero.
    if (found_.size() < paths_.size()) found_.resize(paths_.size(), 0);
    // A picture marked -1 by picture_failed stays -1, so later rectangles never make it count as
    // read.
    if (found_[found.picture] >= 0) ++found_[found.picture];
    char line[128];
    // For index 26, column 3 and row 7 this gives ": rectangle at 0x1A (3;7)". A negative snprintf
    // result is clamped to zero characters below.
    const int n = std::snprintf(line, sizeof line, ": rectangle at 0x%X (%u;%u)\n", found.place.index,
                                found.place.column, found.place.row);
    const std::string text = std::string("ktpic ") + command_ + ": " + kt::shown_name(paths_[found.picture]) +
                             std::string(line, static_cast<std::size_t>(std::max(n, 0)));
    if (line_by_line_) {
        // Standard output goes out first, so that in a shared file this line follows what was
        // printed before it.
        std::fflush(stdout);
        std::fputs(text.c_str(), stderr);
        return;
    }
    pending_ += text;
    // Pending text is written once it reaches 65536 bytes.
    if (pending_.size() >= 1u << 16) flush();
}

void RectangleOrigins::picture_failed(std::size_t picture, int, const std::string& why) {
    if (found_.size() < paths_.size()) found_.resize(paths_.size(), 0);
    found_[picture] = -1;
    // Pending rectangle lines go out before the failure message, which keeps the messages in the
    // order the events happened.
    flush();
    std::fflush(stdout);
    // A picture over the decoding budget says which option raises it.
    const char* hint = why.find("picture budget") != std::string::npos ? " (see --max-picture-bytes)" : "";
    std::fprintf(stderr, "ktpic %s: cannot read picture '%s': %s%s; skipped\n", command_,
                 kt::shown_name(paths_[picture]).c_str(), why.c_str(), hint);
}

std::vector<std::size_t> RectangleOrigins::empty_pictures() const {
    std::vector<std::size_t> empty;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        // An index past the end of `found_` was never reached by either callback, so it also
        // counts as empty.
        if (i >= found_.size() || found_[i] == 0) empty.push_back(i);
    }
    return empty;
}

bool save(const Args& args, const kt::Picture& picture, const std::string& path) {
    kt::OutputFolder folder;
    std::string name;
    if (!open_output_path(args, path, folder, name)) return false;
    std::printf("Writing %s ...\n", kt::shown_name(path).c_str());
    // The line is flushed before saving, so that it stands ahead of any error that the save writes
    // to standard error.
    std::fflush(stdout);
    std::string why;
    // The encoding comes from --format, else from the path's extension. Existing::REPLACE lets the
    // save overwrite a file already at the path.
    if (kt::save_rgb_picture(folder, name, picture_encoding(args, path), picture.width, picture.height,
                             picture.rgb.data(), kt::Existing::REPLACE, &why) != kt::RESULT_OK) {
        std::fprintf(stderr, "ktpic %s: cannot write '%s': %s\n", args.command, kt::shown_name(path).c_str(),
                     why.c_str());
        return false;
    }
    return true;
}

}  // namespace ktpic
