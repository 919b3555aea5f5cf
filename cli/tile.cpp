// ktpic tile: several pictures laid into one.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/pictures.h"

namespace ktpic {

// A failed assembly ends the command with EXIT_NOTHING before anything is printed or saved.
int run_tile(const Args& args) {
    kt::Picture picture;
    if (!load_assembled(args.command, args.files, picture)) return EXIT_NOTHING;
    std::printf("%zu pictures laid into %ux%u\n", args.files.size(), picture.width, picture.height);
    // The exit code tells only whether saving the assembled picture to args.output succeeded.
    return save(args, picture, args.output) ? EXIT_DONE : EXIT_NOTHING;
}

}  // namespace ktpic
