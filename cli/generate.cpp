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

int run_generate(const Args& args) {
    const std::string& input = args.files[0];

    std::vector<std::uint8_t> data;
    if (!read_input(args, input, data)) return EXIT_NOTHING;
    std::optional<std::string> password;
    if (const auto status = read_password(args, true, password)) return *status;
    if (!args.directory.empty() && !enter_directory(args.directory, args.command)) return EXIT_NOTHING;

    const std::string name = kt::bare_name(input);
    const char* output_name = args.output.empty() ? nullptr : args.output.c_str();
    const int result = kt::generate_images(
        output_name, name.c_str(), data.data(), static_cast<std::uint32_t>(data.size()), args.max_width,
        args.max_height, args.force ? kt::OPTION_FORCE : 0, args.stub_min, password ? password->c_str() : nullptr);
    std::fflush(stdout);
    return result > 0 ? EXIT_DONE : EXIT_NOTHING;
}

}  // namespace ktpic
