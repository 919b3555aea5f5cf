// ktpic tile: several pictures laid into one.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/pictures.h"

namespace ktpic {
namespace {

constexpr CommandInfo TILE{"tile", NEED_OUTPUT, 1, 0,
                           "Usage: ktpic tile -o OUT.bmp PICTURE...\n"
                           "\n"
                           "Lays the pictures into one, white between them, as extract does before it scans, and\n"
                           "writes it as OUT.bmp.\n"
                           "\n"
                           "Exit status: 0 written, 1 not written, 2 usage error or unreadable picture.\n"};

}  // namespace

int cmd_tile(int argc, char** argv) {
    Args args;
    if (const auto status = parse_args(TILE, argc, argv, args)) return *status;
    kt::Picture picture;
    if (!load_assembled(TILE.name, args.files, picture)) return EXIT_USAGE;
    std::printf("%zu pictures laid into %ux%u\n", args.files.size(), picture.width, picture.height);
    return save(TILE.name, picture, args.output) ? EXIT_DONE : EXIT_NOTHING;
}

}  // namespace ktpic
