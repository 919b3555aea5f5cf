// ktpic generate: a file becomes one BMP picture per part.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "codec/writer/generation.h"

namespace ktpic {
namespace {

void generate_usage(std::FILE* out) {
    std::fputs(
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
        "unreadable FILE.\n",
        out);
}

int usage_error(const char* fmt, const char* arg) {
    std::fputs("ktpic generate: ", stderr);
    std::fprintf(stderr, fmt, arg);
    std::fputs("\nTry 'ktpic generate --help'.\n", stderr);
    return EXIT_USAGE;
}

}  // namespace

int cmd_generate(int argc, char** argv) {
    const char* output_name = nullptr;
    std::uint32_t max_width = 4096;
    std::uint32_t max_height = 4096;
    std::uint32_t stub_min = 2000;
    std::uint32_t options = 0;
    PasswordSource password_source;
    std::string directory;
    const char* input = nullptr;

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        auto number = [&](std::uint32_t& target) {
            const char* text = value();
            return text != nullptr && parse_u32(text, target);
        };
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            generate_usage(stdout);
            return EXIT_DONE;
        } else if (std::strcmp(arg, "-o") == 0) {
            if ((output_name = value()) == nullptr || *output_name == '\0') return usage_error("%s needs a name", arg);
        } else if (std::strcmp(arg, "-W") == 0) {
            if (!number(max_width)) return usage_error("%s needs a whole number", arg);
        } else if (std::strcmp(arg, "-H") == 0) {
            if (!number(max_height)) return usage_error("%s needs a whole number", arg);
        } else if (std::strcmp(arg, "-s") == 0) {
            if (!number(stub_min)) return usage_error("%s needs a whole number", arg);
        } else if (std::strcmp(arg, "-f") == 0) {
            options |= 0x20;
        } else if (std::strcmp(arg, "-p") == 0) {
            password_source.prompt = true;
        } else if (std::strcmp(arg, "--password-file") == 0) {
            const char* file = value();
            if (file == nullptr || *file == '\0') return usage_error("%s needs a file", arg);
            password_source.file = file;
        } else if (std::strcmp(arg, "-C") == 0) {
            const char* dir = value();
            if (dir == nullptr || *dir == '\0') return usage_error("%s needs a directory", arg);
            directory = dir;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return usage_error("unknown option '%s'", arg);
        } else if (input == nullptr) {
            input = arg;
        } else {
            return usage_error("one FILE only, '%s' is one too many", arg);
        }
    }
    if (input == nullptr) return usage_error("%s", "no FILE given");
    if (password_source.prompt && !password_source.file.empty()) {
        return usage_error("%s", "-p and --password-file exclude each other");
    }

    std::vector<std::uint8_t> data;
    std::string error;
    if (!read_whole_file(input, data, error)) {
        std::fprintf(stderr, "ktpic generate: cannot read '%s': %s\n", input, error.c_str());
        return EXIT_USAGE;
    }
    std::optional<std::string> password;
    if (password_source.given()) {
        password = read_password(password_source, "generate");
        if (!password) return EXIT_USAGE;
    }
    if (!directory.empty() && !enter_directory(directory, "generate")) return EXIT_USAGE;

    const std::string name = bare_name(input);
    const int result =
        kt::generate_images(output_name, name.c_str(), data.data(), static_cast<std::uint32_t>(data.size()), max_width,
                            max_height, options, stub_min, password ? password->c_str() : nullptr);
    std::fflush(stdout);
    return result > 0 ? EXIT_DONE : EXIT_NOTHING;
}

}  // namespace ktpic
