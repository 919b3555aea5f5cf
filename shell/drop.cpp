#include "shell/drop.h"

#include <cstdio>
#include <optional>

#include "codec/line_sink.h"
#include "core/files.h"
#include "core/names.h"
#include "core/output.h"
#include "core/results.h"
#include "shell/reasons.h"

namespace kt {
namespace {

// Decodes %XX escapes; a '%' not followed by two hex digits stays as it is.
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::optional<int> high = hex_digit(text[i + 1]);
            const std::optional<int> low = hex_digit(text[i + 2]);
            if (high && low) {
                out += static_cast<char>(*high * 16 + *low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The dropped pictures, which tell how many have been read and stop the extraction when asked.
// The extraction reads each picture once, for its scan and the files it carries.
class DroppedPictures : public PictureFiles, public ExtractionObserver {
  public:
    DroppedPictures(std::vector<std::string> paths, const WorkControl& control)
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
    // Only what did not come back is told in the status line.
    bool keep_outcome(const FileOutcome& file) override { return !file.complete(); }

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

std::string drop_count_status(int count, const std::string& problem) {
    if (count <= 0) return problem.empty() ? std::string(DROP_NO_FILE) : "Echec : " + problem;
    std::string text = count == 1 ? std::string("1 fichier extrait avec succès !")
                                  : std::to_string(count) + " fichiers extraits avec succès !";
    if (!problem.empty()) text += " " + problem;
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

namespace {

// What kept a file from coming back, from what matters least to what the user can do most
// about: a name taken, then a damaged picture, pieces that do not belong together, pieces
// missing, a password asked for, a wrong password, and a folder that takes no file.
enum class Problem {
    none,
    name_taken,
    other,
    damaged,
    mixed_pieces,
    missing_pieces,
    needs_password,
    wrong_password,
    cannot_write
};

Problem problem_of(const FileOutcome& file, bool password_given) {
    if (file.complete()) return Problem::none;
    const auto says = [&file](std::string_view words) { return file.why.find(words) != std::string::npos; };
    if (file.kept || !file.patch_kept_as.empty()) return Problem::name_taken;
    if (file.needs_password) return Problem::needs_password;
    if (file.doubled_part || file.parts_beyond_last || says("different runs")) return Problem::mixed_pieces;
    if (file.missing_part || (file.parted && says("is missing"))) return Problem::missing_pieces;
    // A sealed picture that does not open: the tag tells no wrong password from a changed
    // byte, and the password is what the user can do something about.
    if (says("cannot open: wrong password")) return Problem::wrong_password;
    if (says("a part of another run")) return Problem::mixed_pieces;
    if (says("cannot open:")) return Problem::damaged;
    // Its payload's check failed: with a password, most likely the wrong one.
    if (says("check failed")) return password_given ? Problem::wrong_password : Problem::damaged;
    if (known_reason(file.why)) return Problem::cannot_write;
    return Problem::other;
}

}  // namespace

std::string problem_text(const FileOutcome& file, bool password_given) {
    const std::string name = shown_name(file.name);
    switch (problem_of(file, password_given)) {
        case Problem::none:
            return {};
        case Problem::name_taken:
            return name + " existe déjà.";
        case Problem::needs_password:
            return name + " demande un mot de passe.";
        case Problem::mixed_pieces:
            return "Les morceaux de " + name + " ne vont pas ensemble...";
        case Problem::missing_pieces:
            return "Il manque des morceaux de " + name + "...";
        case Problem::wrong_password:
            return "Mauvais mot de passe pour " + name + " ?";
        case Problem::damaged:
            return "L'image de " + name + " est abîmée...";
        case Problem::cannot_write:
            return name + " : " + french_reason(file.why);
        case Problem::other:
            break;
    }
    return "Impossible de restaurer " + name + "...";
}

std::string drop_outcome_status(const ExtractionResult& result, std::size_t dropped, bool password_given) {
    if (result.pictures_failed == dropped) return DROP_UNREADABLE;
    if (result.rectangles == 0) return DROP_NO_RECTANGLE;
    const FileOutcome* worst = nullptr;
    Problem worst_problem = Problem::none;
    for (const FileOutcome& file : result.files) {
        const Problem problem = problem_of(file, password_given);
        if (problem > worst_problem) worst = &file, worst_problem = problem;
    }
    if (worst_problem == Problem::needs_password && !password_given && result.extracted == 0) {
        return DROP_NEED_PASSWORD;
    }
    // Pieces missing where a picture could not be read: that picture is the reason.
    if (worst_problem == Problem::missing_pieces && result.pictures_failed > 0) {
        return drop_count_status(result.extracted, "Une des images déposées est illisible...");
    }
    return drop_count_status(result.extracted, worst != nullptr ? problem_text(*worst, password_given) : "");
}

std::string extract_dropped_pictures(std::string_view uri_list, const std::string& password, const WorkControl& control,
                                     const std::optional<std::string>& into) {
    const std::vector<std::string> paths = parse_uri_list(uri_list);
    if (paths.empty()) return DROP_NOTHING;

    // The files come back next to the first picture, in its folder held open.
    OutputFolder folder;
    const std::string where = into.value_or(split_path(paths.front()).folder);
    if (std::string why; OutputFolder::open(where, folder, &why) != RESULT_OK) {
        return cannot_open_folder_status(where, why);
    }

    DroppedPictures pictures(paths, control);
    RestoreOptions options;
    options.folder = &folder;
    options.existing = Existing::KEEP;
    StandardOutputLines out;  // the codec's lines go where the program's output goes
    options.lines = &out;
    options.inputs = &pictures.identities();  // a dropped picture is never written over
    const ExtractionResult result =
        extract_pictures(pictures, password.empty() ? nullptr : password.c_str(), options, &pictures);
    std::fflush(stdout);
    if (!result.unsynced.empty()) return cannot_write_status(where, result.unsynced);
    return drop_outcome_status(result, paths.size(), !password.empty());
}

}  // namespace kt
