// ktpic generate: a file becomes one BMP picture per part.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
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

// Removes the pictures a failed run wrote, and says so.
void undo(const char* command, const kt::OutputFolder& folder, const kt::GenerationLog& log) {
    std::size_t removed = 0;
    for (const std::string& name : log.written) {
        if (folder.remove(name)) ++removed;
    }
    if (removed > 0) {
        std::fprintf(stderr, "ktpic %s: the %zu picture%s this run wrote %s removed\n", command, removed,
                     removed == 1 ? "" : "s", removed == 1 ? "was" : "were");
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

    std::vector<std::uint8_t> data;
    if (!read_input(args, input, data)) return EXIT_NOTHING;
    if (data.empty()) {
        std::fprintf(stderr, "ktpic %s: '%s' is empty: there is nothing to make pictures of\n", args.command,
                     kt::shown_name(input).c_str());
        return EXIT_NOTHING;
    }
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
    settings.password = password ? password->c_str() : nullptr;
    settings.input = kt::identity_of(input);
    kt::GenerationLog log;
    const int result =
        kt::generate_images(name.c_str(), data.data(), static_cast<std::uint32_t>(data.size()), settings, &log);
    std::fflush(stdout);
    if (result > 0 && log.failed.empty()) return EXIT_DONE;

    if (!log.failed.empty()) {
        std::fprintf(stderr, "ktpic %s: cannot write '%s': %s\n", args.command, kt::shown_name(log.failed[0]).c_str(),
                     log.why.c_str());
    } else if (args.force && result == kt::RESULT_REFUSED) {
        std::fprintf(stderr, "ktpic %s: '%s' (%zu bytes) does not fit one %ux%u picture, as -f asks\n", args.command,
                     shown.c_str(), data.size(), args.max_width, args.max_height);
    } else if (result == kt::RESULT_DOES_NOT_FIT) {
        std::fprintf(stderr, "ktpic %s: a part of '%s' could not be made; try larger -W and -H\n", args.command,
                     shown.c_str());
    } else if (result < kt::RESULT_OK) {
        std::fprintf(stderr, "ktpic %s: '%s' was refused: %s\n", args.command, shown.c_str(), kt::result_text(result));
    }
    undo(args.command, folder, log);
    return EXIT_NOTHING;
}

}  // namespace ktpic
