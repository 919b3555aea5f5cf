#include "shell/drop.h"

#include <cstdio>

#include "codec/reader/extraction.h"
#include "codec/report.h"
#include "core/names.h"
#include "core/output.h"
#include "core/results.h"

namespace kt {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes; a '%' not followed by two hex digits stays as it is.
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The dropped pictures, which tell how many have been read and stop the extraction when asked.
// The extraction reads each picture once to scan it, and again for the files it carries.
class WatchedPictures : public PictureFiles, public ExtractionObserver {
  public:
    WatchedPictures(std::vector<std::string> paths, const WorkControl& control)
        : PictureFiles(std::move(paths)), control_(control), seen_(count(), false) {}

    int load(std::size_t index, Picture& picture, std::string& why) override {
        const int loaded = PictureFiles::load(index, picture, why);
        if (!seen_[index]) {
            seen_[index] = true;
            control_.tell(drop_reading_status(++read_, count()));
        }
        return loaded;
    }
    bool stop_requested() override { return control_.stop_requested(); }

  private:
    const WorkControl& control_;
    std::vector<bool> seen_;
    std::size_t read_ = 0;
};

}  // namespace

std::vector<std::string> parse_uri_list(std::string_view text) {
    std::vector<std::string> paths;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.starts_with("file://")) {
            line.remove_prefix(7);
            // The host part: empty or localhost are this machine; another host is not ours.
            const std::size_t slash = line.find('/');
            if (slash == std::string_view::npos) continue;
            const std::string_view host = line.substr(0, slash);
            if (!host.empty() && host != "localhost") continue;
            line.remove_prefix(slash);
            std::string path = percent_decoded(line);
            if (!path.empty() && path.find('\0') == std::string::npos) paths.push_back(std::move(path));
        } else if (line.front() == '/') {
            paths.emplace_back(line);
        }
    }
    return paths;
}

std::string drop_count_status(int count, const std::string& incomplete, const std::string& kept) {
    std::string text;
    if (count <= 0) {
        text = DROP_NO_FILE;
    } else if (count == 1) {
        text = "1 fichier extrait avec succès !";
    } else {
        text = std::to_string(count) + " fichiers extraits avec succès !";
    }
    if (!incomplete.empty()) text += " Il manque des morceaux de " + incomplete + "...";
    if (!kept.empty()) text += " " + kept + " existe déjà.";
    return text;
}

std::string drop_reading_status(std::size_t read, std::size_t count) {
    std::string text = DROP_READING;
    text += " (";
    text += std::to_string(read);
    text += '/';
    text += std::to_string(count);
    text += ')';
    return text;
}

std::string extract_dropped_pictures(std::string_view uri_list, const std::string& password, const WorkControl& control,
                                     const std::optional<std::string>& into) {
    const std::vector<std::string> paths = parse_uri_list(uri_list);
    if (paths.empty()) return DROP_NOTHING;

    // The files come back next to the first picture, in its folder held open.
    OutputFolder folder;
    if (OutputFolder::open(into.value_or(split_path(paths.front()).folder), folder) != RESULT_OK) return DROP_NO_FILE;

    WatchedPictures pictures(paths, control);
    RestoreOptions options;
    options.folder = &folder;
    options.existing = Existing::KEEP;
    StandardOutputReport out;  // the codec's lines go where the program's output goes
    options.report = &out;
    const ExtractionResult result =
        extract_pictures(pictures, password.empty() ? nullptr : password.c_str(), options, &pictures);
    std::fflush(stdout);
    if (result.pictures_failed == paths.size()) return DROP_UNREADABLE;
    if (result.rectangles == 0) return DROP_NO_RECTANGLE;
    std::string incomplete;
    std::string kept;
    bool needs_password = false;
    for (const FileOutcome& file : result.files) {
        if (file.complete()) continue;
        if (file.kept || !file.patch_kept_as.empty()) {
            if (kept.empty()) kept = shown_name(file.name);
        } else if (file.needs_password) {
            needs_password = true;
        } else if (incomplete.empty()) {
            incomplete = shown_name(file.name);
        }
    }
    if (needs_password && password.empty() && result.extracted == 0) return DROP_NEED_PASSWORD;
    return drop_count_status(result.extracted, incomplete, kept);
}

}  // namespace kt
