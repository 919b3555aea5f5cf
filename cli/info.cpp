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

int run_info(const Args& args) {
    kt::Picture picture;
    if (!load_assembled(args.command, args.files, picture)) return EXIT_USAGE;
    const std::size_t found = kt::report_picture(picture.rgb.data(), picture.width, picture.height);
    std::fflush(stdout);
    return found > 0 ? EXIT_DONE : EXIT_NOTHING;
}

}  // namespace ktpic
