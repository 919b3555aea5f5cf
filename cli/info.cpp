// ktpic info: what pictures hold, reported without writing anything.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/pictures.h"
#include "codec/reader/extraction.h"

namespace ktpic {
namespace {

constexpr CommandInfo INFO{
    "info", 0, 1, 0,
    "Usage: ktpic info PICTURE...\n"
    "\n"
    "Reports the rectangles found in the pictures (laid into one, as extract does) and writes\n"
    "nothing.\n"
    "\n"
    "Exit status: 0 at least one rectangle found, 1 none, 2 usage error or unreadable picture.\n"};

}  // namespace

int cmd_info(int argc, char** argv) {
    Args args;
    if (const auto status = parse_args(INFO, argc, argv, args)) return *status;
    kt::Picture picture;
    if (!load_assembled(INFO.name, args.files, picture)) return EXIT_USAGE;
    const std::size_t found = kt::report_picture(picture.rgb.data(), picture.width, picture.height);
    std::fflush(stdout);
    return found > 0 ? EXIT_DONE : EXIT_NOTHING;
}

}  // namespace ktpic
