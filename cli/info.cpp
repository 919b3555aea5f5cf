// ktpic info: what pictures hold, reported without writing anything.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/pictures.h"
#include "codec/line_sink.h"
#include "codec/reader/extraction.h"
#include "core/names.h"

namespace ktpic {
namespace {

// "0, 1, 3"
std::string number_list(const std::vector<std::uint32_t>& numbers) {
    std::string text;
    for (const std::uint32_t n : numbers) {
        if (!text.empty()) text += ", ";
        text += std::to_string(n);
    }
    return text;
}

// The part numbers missing below the highest one found, as "2" or "2-5, 9"; part 0 alone
// misses part 1, since a file is marked parted only when it was cut.
std::string gaps(const std::vector<std::uint32_t>& parts) {
    if (parts.size() == 1 && parts[0] == 0) return "1";
    std::string text;
    std::uint32_t expected = 0;
    for (const std::uint32_t n : parts) {
        if (n > expected) {
            text += text.empty() ? "" : ", ";
            text += std::to_string(expected);
            if (n - 1 > expected) {
                text += "-";
                text += std::to_string(n - 1);
            }
        }
        expected = n + 1;
    }
    return text;
}

}  // namespace

int run_info(const Args& args) {
    kt::PictureFiles pictures(file_paths(args.files), args.picture_budget);
    RectangleOrigins told(args.command, args.files);
    kt::StandardOutputLines out;  // the codec's lines, exactly as it says it
    const kt::PicturesSurvey survey = kt::survey_pictures(pictures, out, &told);
    std::fflush(stdout);
    told.flush();

    for (const kt::FileOutcome& file : survey.files) {
        const std::string name = kt::shown_name(file.name);
        std::fprintf(stderr, "ktpic %s: %s: parts %s found", args.command, name.c_str(),
                     number_list(file.parts).c_str());
        // Pictures with marks tell their last part; without them, part 0 alone lacks part 1.
        const bool alone = file.parts.size() == 1 && file.parts[0] == 0;
        const std::string missing = file.checked && alone ? "" : gaps(file.parts);
        if (!missing.empty()) std::fprintf(stderr, "; missing: %s", missing.c_str());
        if (file.checked) {
            if (file.last_part) {
                std::fprintf(stderr, "; marked last: %u", *file.last_part);
            } else {
                std::fputs("; the part marked last is missing", stderr);
            }
        }
        if (file.doubled_part) std::fprintf(stderr, "; two different rectangles are part %u", *file.doubled_part);
        if (file.parts_beyond_last) std::fputs("; parts beyond the last (pictures of another run?)", stderr);
        std::fputs("\n", stderr);
    }
    for (const kt::FoundPlace& cut : survey.cut) {
        std::fprintf(stderr,
                     "ktpic %s: %s: a signature at 0x%X (%u;%u) whose %ux%u rectangle runs past the picture's edge\n",
                     args.command, kt::shown_name(args.files[cut.picture]).c_str(), cut.place.index, cut.place.column,
                     cut.place.row, cut.place.header.width, cut.place.header.height);
    }
    if (survey.rectangles == 0) {
        std::fprintf(stderr, "ktpic %s: no rectangle found in the pictures\n", args.command);
    } else {
        for (const std::size_t empty : told.empty_pictures()) {
            std::fprintf(stderr, "ktpic %s: %s: no rectangle found\n", args.command,
                         kt::shown_name(args.files[empty]).c_str());
        }
    }
    return survey.pictures_failed == 0 && told.empty_pictures().empty() ? EXIT_DONE : EXIT_NOTHING;
}

}  // namespace ktpic
