// ktpic generate: a file becomes one BMP picture per part.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "codec/writer/generation.h"
#include "core/files.h"
#include "core/picture_size.h"
#include "core/results.h"

namespace ktpic {
namespace {

constexpr CommandInfo GENERATE{
    "generate", ACCEPT_OUTPUT_NAME | ACCEPT_SIZES | ACCEPT_FORCE | ACCEPT_PASSWORD | ACCEPT_DIRECTORY, 1, 1,
    "Usage: ktpic generate [OPTIONS] FILE\n"
    "\n"
    "Writes FILE as 24-bit BMP pictures named FILE.bmp, or FILE0.bmp, FILE1.bmp ... when\n"
    "the file is cut into parts (at runs of zero bytes and where a part outgrows the\n"
    "maximum picture). Progress goes to standard output.\n"
    "\n"
    "Options:\n"
    "  -o NAME               base of the picture names instead of FILE's name\n"
    "  -W MAXW               maximum picture width in pixels (default 4096, at least 27)\n"
    "  -H MAXH               maximum picture height in pixels (default 4096, at least 2)\n"
    "  -s STUBMIN            cut after a run of more than STUBMIN zero bytes (default 2000,\n"
    "                        at least 80)\n"
    "  -f                    force: store the file unchanged in one picture, no cipher\n"
    "  -p                    encipher with a password asked twice without echo\n"
    "  --password-file F     encipher with the first line of file F as the password\n"
    "  -C DIR                write the pictures into DIR (default: current directory)\n"
    "  -h, --help            show this help\n"
    "\n"
    "A password equal to the home key (setting KTPICTURE_HOME_KEY, default \"Varuroz\")\n"
    "selects the home cipher.\n"
    "\n"
    "Exit status: 0 at least one picture written, 1 none written, 2 usage error or\n"
    "unreadable FILE.\n"};

}  // namespace

int cmd_generate(int argc, char** argv) {
    Args args;
    if (const auto status = parse_args(GENERATE, argc, argv, args)) return *status;
    const std::string& input = args.files[0];

    std::vector<std::uint8_t> data;
    std::string why;
    if (kt::read_whole_file(input, data, kt::MAX_PICTURE_BYTES, &why) != kt::RESULT_OK) {
        std::fprintf(stderr, "ktpic generate: cannot read '%s': %s\n", input.c_str(), why.c_str());
        return EXIT_USAGE;
    }
    std::optional<std::string> password;
    if (args.password.given()) {
        password = read_password(args.password, GENERATE.name);
        if (!password) return EXIT_USAGE;
    }
    if (!args.directory.empty() && !enter_directory(args.directory, GENERATE.name)) return EXIT_USAGE;

    const std::string name = kt::bare_name(input);
    const char* output_name = args.output.empty() ? nullptr : args.output.c_str();
    const int result = kt::generate_images(
        output_name, name.c_str(), data.data(), static_cast<std::uint32_t>(data.size()), args.max_width,
        args.max_height, args.force ? kt::OPTION_FORCE : 0, args.stub_min, password ? password->c_str() : nullptr);
    std::fflush(stdout);
    return result > 0 ? EXIT_DONE : EXIT_NOTHING;
}

}  // namespace ktpic
