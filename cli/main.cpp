// ktpic: the picture codec on the command line.
#include <cstdio>
#include <cstring>

#include "cli/commands.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int, char**);
    const char* summary;
};

constexpr Command kCommands[] = {
    {"generate", ktpic::cmd_generate, "turn a file into BMP pictures"},
    {"extract", ktpic::cmd_extract, "find the files in pictures and write them back"},
    {"info", ktpic::cmd_info, "report the rectangles found in pictures, write nothing"},
    {"hide", ktpic::cmd_hide, "hide a file in the low bits of a carrier picture"},
    {"disarm", ktpic::cmd_disarm, "disarm every signature of a picture"},
    {"tile", ktpic::cmd_tile, "lay several pictures into one"},
    {"ledger", ktpic::cmd_ledger, "show a baton ledger file"},
};

void usage(std::FILE* out) {
    std::fputs(
        "Usage: ktpic COMMAND [OPTIONS] ...\n"
        "\n"
        "Turns any file into 24-bit BMP pictures and back.\n"
        "\n"
        "  ktpic generate [-o NAME] [-W MAXW] [-H MAXH] [-s STUBMIN] [-f] [-p | --password-file F] [-C DIR] FILE\n"
        "  ktpic extract  [-p | --password-file F] [-C DIR] PICTURE...\n"
        "  ktpic info     PICTURE...\n"
        "  ktpic hide     [-p | --password-file F] -o OUT.bmp FILE CARRIER\n"
        "  ktpic disarm   -o OUT.bmp PICTURE\n"
        "  ktpic tile     -o OUT.bmp PICTURE...\n"
        "  ktpic ledger show FILE\n"
        "\n"
        "Commands:\n",
        out);
    for (const Command& c : kCommands) std::fprintf(out, "  %-9s %s\n", c.name, c.summary);
    std::fputs(
        "\n"
        "'ktpic COMMAND --help' explains a command's options.\n"
        "Passwords are read from a prompt without echo (-p) or from the first line of a file\n"
        "(--password-file), never from the command line. The home key is the setting\n"
        "KTPICTURE_HOME_KEY (default \"Varuroz\").\n"
        "\n"
        "Exit status: 0 success, 1 nothing was produced, 2 usage error or unreadable input.\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage(stderr);
        return ktpic::EXIT_USAGE;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "help") == 0) {
        usage(stdout);
        return ktpic::EXIT_DONE;
    }
    for (const Command& c : kCommands) {
        if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "ktpic: unknown command '%s'\n\n", argv[1]);
    usage(stderr);
    return ktpic::EXIT_USAGE;
}
