#include "cli/options.h"

#include <getopt.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "codec/writer/generation.h"
#include "core/container_header.h"
#include "core/files.h"
#include "core/names.h"
#include "core/picture_size.h"
#include "core/results.h"
#include "core/text_1252.h"

namespace ktpic {
namespace {

// A decimal unsigned 32-bit value, nothing else; false for anything that is not one.
bool parse_u32(const char* text, std::uint32_t& value) {
    if (text == nullptr || *text == '\0') return false;
    std::uint64_t v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
        if (v > std::numeric_limits<std::uint32_t>::max()) return false;
    }
    value = static_cast<std::uint32_t>(v);
    return true;
}

// A number of bytes: digits, then optionally K, M or G (powers of 1024); at least 1.
bool parse_bytes(const char* text, std::uint64_t& value) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    std::uint64_t v = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
        if (v > (std::uint64_t{1} << 40)) return false;
    }
    const std::string unit = p;
    const unsigned shift = unit.empty() ? 0 : unit == "K" ? 10 : unit == "M" ? 20 : unit == "G" ? 30 : 64;
    if (shift == 64 || v == 0) return false;
    value = v << shift;
    return true;
}

}  // namespace

int usage_error(const char* command, const std::string& text) {
    std::fprintf(stderr, "ktpic %s: %s\nTry 'ktpic %s --help'.\n", command, text.c_str(), command);
    return EXIT_USAGE;
}

namespace {

// Keys of the options that have no one-letter form.
constexpr int KEY_PASSWORD_FILE = 256;
constexpr int KEY_OVERWRITE = 257;
constexpr int KEY_PICTURE_BUDGET = 258;
constexpr int KEY_FORMAT = 259;
constexpr int KEY_STORE = 260;
constexpr int KEY_SEAL = 261;

// Every option a command may accept, with the set of commands it belongs to, its letter (or
// key) and its long name. Only the options the command accepts reach getopt_long.
struct OptionRow {
    unsigned accept;  // 0: every command
    int key;
    const char* long_name;
    int has_arg;
    const char* needs;  // what a missing value is called in the message
};
constexpr OptionRow OPTIONS[] = {
    {0, 'h', "help", no_argument, nullptr},
    {ACCEPT_PASSWORD, 'p', "password", no_argument, nullptr},
    {ACCEPT_PASSWORD, KEY_PASSWORD_FILE, "password-file", required_argument, "a file"},
    {ACCEPT_DIRECTORY, 'C', "directory", required_argument, "a directory"},
    {ACCEPT_OUTPUT_NAME | NEED_OUTPUT, 'o', "output", required_argument, "a file name"},
    {ACCEPT_SIZES, 'W', "width", required_argument, "a whole number"},
    {ACCEPT_SIZES, 'H', "height", required_argument, "a whole number"},
    {ACCEPT_SIZES, 's', "stub-min", required_argument, "a whole number"},
    {ACCEPT_FORCE, 'f', "force", no_argument, nullptr},
    {ACCEPT_OVERWRITE, KEY_OVERWRITE, "overwrite", no_argument, nullptr},
    {ACCEPT_QUIET, 'q', "quiet", no_argument, nullptr},
    {ACCEPT_PICTURE_BUDGET, KEY_PICTURE_BUDGET, "max-picture-bytes", required_argument,
     "a number of bytes (such as 2147483648 or 2G)"},
    {ACCEPT_FORMAT, KEY_FORMAT, "format", required_argument, "a picture format (bmp or png)"},
    {ACCEPT_STORE, KEY_STORE, "store", no_argument, nullptr},
    {ACCEPT_SEAL, KEY_SEAL, "seal", no_argument, nullptr},
};

// The picture format options: --format names one, --store only means something for PNG.
// Nothing when they are fine; else the usage error.
std::optional<std::string> check_format(const CommandInfo& command, const Args& args) {
    if (!args.store) return std::nullopt;
    if (command.accepts & ACCEPT_FORMAT) {
        if (args.format != kt::PictureFormat::PNG) return "--store applies to PNG pictures: add --format png";
    } else if (kt::format_for_output(args.output) != kt::PictureFormat::PNG) {
        return "--store applies to PNG pictures: the -o name must end in .png";
    }
    return std::nullopt;
}

const OptionRow* row_of(int key) {
    for (const OptionRow& o : OPTIONS) {
        if (o.key == key) return &o;
    }
    return nullptr;
}

// Why --seal cannot go with the other options given; nullptr when it can. Sealing needs a
// password, and -f stores the bytes unchanged, which no cipher may touch.
const char* seal_refusal(const Args& args) {
    if (!args.seal) return nullptr;
    if (!args.password.given()) return "--seal needs a password: -p or --password-file F";
    if (args.force) return "--seal and -f exclude each other: -f stores the file unchanged";
    return nullptr;
}

// How messages name an option: its letter form when it has one.
std::string option_name(const OptionRow& o) {
    return o.key < 256 ? std::string("-") + static_cast<char>(o.key) : std::string("--") + o.long_name;
}

}  // namespace

std::optional<int> parse_args(const CommandInfo& command, int argc, char** argv, Args& args) {
    args.command = command.name;
    auto error = [&](const std::string& text) { return usage_error(command.name, text); };

    // The command's options for getopt_long: a leading ':' makes a missing value tell itself.
    std::string letters = ":";
    std::vector<option> longs;
    for (const OptionRow& o : OPTIONS) {
        if (o.accept != 0 && (command.accepts & o.accept) == 0) continue;
        if (o.key < 256) {
            letters += static_cast<char>(o.key);
            if (o.has_arg == required_argument) letters += ':';
        }
        longs.push_back(option{o.long_name, o.has_arg, nullptr, o.key});
    }
    longs.push_back(option{nullptr, 0, nullptr, 0});

    optind = 0;  // getopt starts afresh (and GNU getopt re-reads its settings)
    opterr = 0;  // its messages are ours
    int key = 0;
    while ((key = getopt_long(argc, argv, letters.c_str(), longs.data(), nullptr)) != -1) {
        if (key == '?') {
            const std::string typed = optopt != 0 ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
            return error("unknown option '" + kt::shown_name(typed.substr(0, typed.find('='))) + "'");
        }
        const OptionRow* o = row_of(key == ':' ? optopt : key);
        if (key == ':' || (o != nullptr && o->has_arg == required_argument && *optarg == '\0')) {
            if (o == nullptr) return error("unknown option '" + kt::shown_name(argv[optind - 1]) + "'");
            return error(option_name(*o) + " needs " + o->needs);
        }
        switch (key) {
            case 'h':
                std::fputs(command.help, stdout);
                return EXIT_DONE;
            case 'p':
                args.password.prompt = true;
                break;
            case KEY_PASSWORD_FILE:
                args.password.file = optarg;
                break;
            case 'C':
                args.directory = optarg;
                break;
            case 'o':
                args.output = optarg;
                break;
            case 'W':
            case 'H':
            case 's': {
                std::uint32_t& target = key == 'W' ? args.max_width : key == 'H' ? args.max_height : args.stub_min;
                if (!parse_u32(optarg, target)) return error(option_name(*o) + " needs " + o->needs);
                break;
            }
            case 'f':
                args.force = true;
                break;
            case KEY_OVERWRITE:
                args.overwrite = true;
                break;
            case 'q':
                args.quiet = true;
                break;
            case KEY_PICTURE_BUDGET:
                if (!parse_bytes(optarg, args.picture_budget)) return error(option_name(*o) + " needs " + o->needs);
                break;
            case KEY_FORMAT:
                args.format = kt::format_named(optarg);
                if (!args.format) {
                    return error("--format '" + kt::shown_name(optarg) + "' is not a picture format (" +
                                 kt::format_names(" or ") + ")");
                }
                break;
            case KEY_STORE:
                args.store = true;
                break;
            case KEY_SEAL:
                args.seal = true;
                break;
            default:
                return error("unknown option '" + kt::shown_name(argv[optind - 1]) + "'");
        }
    }
    for (int i = optind; i < argc; ++i) args.files.emplace_back(argv[i]);
    if (args.password.prompt && !args.password.file.empty()) return error("-p and --password-file exclude each other");
    if (const char* why = seal_refusal(args)) return error(why);
    if ((command.accepts & NEED_OUTPUT) && args.output.empty()) return error("-o OUT.bmp is required");
    if (const auto wrong = check_format(command, args)) return error(*wrong);
    if (args.files.size() < command.min_files) return error("missing file argument");
    if (command.max_files != 0 && args.files.size() > command.max_files) return error("too many file arguments");
    return std::nullopt;
}

}  // namespace ktpic
