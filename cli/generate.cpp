// ktpic generate: a file becomes one BMP picture per part.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "codec/line_sink.h"
#include "codec/writer/generation.h"
#include "core/container_header.h"
#include "core/files.h"
#include "core/names.h"
#include "core/picture_size.h"
#include "core/results.h"

namespace ktpic {
namespace {

// The sizes the codec accepts, checked here so that a refusal says which range works.
// Nothing when they are in range; else the exit status after the reason.
std::optional<int> check_sizes(const Args& args) {
    const char* command = args.command;
    if (args.max_width < kt::MIN_RECT_WIDTH) {
        return usage_error(command, "-W " + std::to_string(args.max_width) + " is too narrow: at least " +
                                        std::to_string(kt::MIN_RECT_WIDTH) + " pixels hold a header");
    }
    if (args.max_height < kt::MIN_RECT_HEIGHT) {
        return usage_error(command, "-H " + std::to_string(args.max_height) + " is too low: at least " +
                                        std::to_string(kt::MIN_RECT_HEIGHT) + " rows");
    }
    if (!kt::fits_picture_limit(args.max_width, args.max_height)) {
        return usage_error(command, "-W " + std::to_string(args.max_width) + " -H " + std::to_string(args.max_height) +
                                        " is too large: 3 x MAXW x MAXH must stay within 4294967295 bytes");
    }
    if (args.stub_min < kt::MIN_STUB) {
        return usage_error(
            command, "-s " + std::to_string(args.stub_min) + " is too small: at least " + std::to_string(kt::MIN_STUB));
    }
    return std::nullopt;
}

// Names the pictures of an earlier run that this one left in place.
void tell_earlier(const char* command, const std::string& shown, const kt::GenerationLog& log) {
    if (log.earlier.empty()) return;
    std::string names;
    for (const std::string& picture : log.earlier) {
        if (!names.empty()) names += ", ";
        names += kt::shown_name(picture);
    }
    std::fprintf(stderr, "ktpic %s: %s: picture%s of an earlier run of %s, kept; extraction tells %s apart\n", command,
                 names.c_str(), log.earlier.size() == 1 ? "" : "s", shown.c_str(),
                 log.earlier.size() == 1 ? "it" : "them");
}

// The progress line of a generation: drawn while the file is read, taken away before the
// lines of each part.
class GenerationProgressLine : public kt::GenerationObserver {
  public:
    explicit GenerationProgressLine(ProgressLine& line) : line_(line) {}
    void input_read(const kt::GenerationProgress& p) override { show(p); }
    void part_ends(const kt::GenerationProgress&) override { line_.clear_before_output(); }
    void picture_done(const kt::GenerationProgress& p) override { show(p); }

  private:
    void show(const kt::GenerationProgress& p) {
        std::string text = std::to_string(p.pictures);
        if (p.expected) text += " of " + std::to_string(std::max(*p.expected, p.pictures));
        line_.show(text + " pictures, " + bytes_and_rate(p.bytes_read, p.total, line_.seconds()));
    }
    ProgressLine& line_;
};

// Says on standard error why a run put no picture in place, as the codec named it.
void say_failure(const Args& args, const std::string& input, const kt::FileInput& data, const std::string& shown,
                 const kt::GenerationLog& log, int result) {
    switch (log.failure) {
        case kt::GenerationFailure::kept:
            std::fprintf(stderr,
                         "ktpic %s: %s exists and is not a picture of %s; kept (use --overwrite to replace it)\n",
                         args.command, kt::shown_name(log.kept).c_str(), shown.c_str());
            break;
        case kt::GenerationFailure::sealing:
            std::fprintf(stderr, "ktpic %s: cannot seal '%s': %s\n", args.command, shown.c_str(),
                         log.sealing_failed.c_str());
            break;
        case kt::GenerationFailure::unreadable:
            say_unreadable(args, input, log.input_failed);
            break;
        case kt::GenerationFailure::empty:
            std::fprintf(stderr, "ktpic %s: '%s' is empty: there is nothing to make pictures of\n", args.command,
                         kt::shown_name(input).c_str());  // a pipe that brought nothing
            break;
        case kt::GenerationFailure::cannot_write:
            std::fprintf(stderr, "ktpic %s: cannot write '%s': %s\n", args.command,
                         kt::shown_name(log.failed[0]).c_str(), log.why.c_str());
            break;
        case kt::GenerationFailure::too_large: {
            // A pipe is read only as far as the largest picture holds.
            const std::uint64_t largest = kt::picture_bytes(args.max_width, args.max_height);
            const std::string size = data.size()                 ? std::to_string(*data.size()) + " bytes"
                                     : log.bytes_read <= largest ? std::to_string(log.bytes_read) + " bytes"
                                                                 : "more than " + std::to_string(largest) + " bytes";
            std::fprintf(stderr, "ktpic %s: '%s' (%s) does not fit one %ux%u picture, as -f asks\n", args.command,
                         shown.c_str(), size.c_str(), args.max_width, args.max_height);
            break;
        }
        case kt::GenerationFailure::does_not_fit:
            std::fprintf(stderr, "ktpic %s: a part of '%s' could not be made; try larger -W and -H\n", args.command,
                         shown.c_str());
            break;
        case kt::GenerationFailure::settings:
        case kt::GenerationFailure::name:
        case kt::GenerationFailure::stopped:
        case kt::GenerationFailure::none:
            std::fprintf(stderr, "ktpic %s: '%s' was refused: %s\n", args.command, shown.c_str(),
                         kt::result_text(result));
            break;
    }
}

}  // namespace

int run_generate(const Args& args) {
    if (const auto status = check_sizes(args)) return *status;
    const std::string& input = args.files[0];
    const std::optional<std::string> stored = stored_name(args, input);
    if (!stored) return EXIT_NOTHING;
    const std::string& name = *stored;
    const std::string shown = kt::shown_name(name);

    // The file is read as the pictures are made, never whole.
    kt::FileInput data;
    if (!open_input(args, input, data)) return EXIT_NOTHING;
    const auto say_empty = [&] {
        std::fprintf(stderr, "ktpic %s: '%s' is empty: there is nothing to make pictures of\n", args.command,
                     kt::shown_name(input).c_str());
        return EXIT_NOTHING;
    };
    if (data.size() == 0u) return say_empty();
    std::optional<std::string> password;
    if (const auto status = read_password(args, true, password)) return *status;

    // -o may name a folder too: the pictures go there, under the name's last part.
    Args where = args;
    std::string base = args.output;
    if (const kt::FolderAndName split = kt::split_path(args.output); !split.folder.empty()) {
        where.directory =
            args.directory.empty() || split.folder.front() == '/' ? split.folder : args.directory + "/" + split.folder;
        base = split.name;
    }
    if (!args.output.empty() && !kt::is_safe_file_name(base)) {
        return usage_error(args.command, "-o '" + kt::shown_name(args.output) + "' does not name a picture");
    }
    kt::OutputFolder folder;
    if (!open_output_folder(where, folder)) return EXIT_NOTHING;

    kt::GenerationSettings settings;
    settings.folder = &folder;
    settings.output_name = base.empty() ? nullptr : base.c_str();
    settings.max_width = args.max_width;
    settings.max_height = args.max_height;
    settings.stub_min = args.stub_min;
    settings.force = args.force;
    settings.encoding =
        kt::PictureEncoding{.format = args.format.value_or(kt::PictureFormat::BMP), .store = args.store};
    settings.password = password ? password->c_str() : nullptr;
    settings.seal = args.seal;
    settings.input = kt::identity_of(file_path(input));
    settings.overwrite = args.overwrite;
    kt::StandardOutputLines out;  // the codec's lines, exactly as it says them
    settings.lines = &out;
    ProgressLine line(args.command, args.quiet);
    GenerationProgressLine shown_progress(line);
    settings.observer = &shown_progress;
    kt::GenerationLog log;
    const int result = kt::generate_images(name.c_str(), data, settings, &log);
    std::fflush(stdout);
    line.clear();
    if (result > 0 && log.failed.empty()) {
        tell_earlier(args.command, shown, log);
        return EXIT_DONE;
    }

    // Nothing in the folder changed; the codec names the failure, this says it.
    say_failure(args, input, data, shown, log, result);
    return EXIT_NOTHING;
}

}  // namespace ktpic
