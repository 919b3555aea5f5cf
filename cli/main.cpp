// ktpic: the picture codec on the command line.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "core/names.h"
#include "core/output.h"

namespace {

// Each command's name and summary come from all_commands, with the name padded to nine columns.
// Help asked for goes to standard output; after a usage error it goes to standard error.
void usage(std::FILE* out) {
    std::fputs(
        "Usage: ktpic COMMAND [OPTIONS] ...\n"
        "\n"
        "Turns any file into 24-bit BMP (or PNG) pictures and back.\n"
        "\n"
        "  ktpic generate [-o NAME] [-W MAXW] [-H MAXH] [-s STUBMIN] [-f] [-p | --password-file F] [--seal]\n"
        "                 [-C DIR] [--overwrite] [--format bmp|png] [--store] [-q] FILE\n"
        "  ktpic extract  [-p | --password-file F] [-C DIR] [--overwrite] [-q] PICTURE...\n"
        "  ktpic info     PICTURE...\n"
        "  ktpic hide     [-p | --password-file F] [--store] -o OUT.bmp|OUT.png FILE CARRIER\n"
        "  ktpic disarm   [--store] -o OUT.bmp|OUT.png PICTURE\n"
        "  ktpic tile     [--store] -o OUT.bmp|OUT.png PICTURE...\n"
        "  ktpic ledger show FILE\n"
        "\n"
        "Commands:\n",
        out);
    for (const ktpic::Command& c : ktpic::all_commands()) std::fprintf(out, "  %-9s %s\n", c.info.name, c.summary);
    std::fputs(
        "\n"
        "'ktpic COMMAND --help' (or 'ktpic help COMMAND') explains a command's options, which\n"
        "take the usual forms: -W4096, -W 4096, --width=4096, --width 4096, grouped flags (-fq).\n"
        "Passwords are read from a prompt without echo (-p) or from the first line of a file\n"
        "(--password-file), never from the command line. The home key is the setting\n"
        "KTPICTURE_HOME_KEY (default \"Varuroz\").\n"
        "\n"
        "Exit status: 0 when everything asked for was done, 2 for a usage error, 1 otherwise; every\n"
        "status but 0 comes with a reason on standard error. 'ktpic --version' prints the version.\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    // An interrupted run leaves no half-written file behind.
    kt::remove_outputs_on_signals();
    // With no command at all, the usage text goes to standard error and the run ends with
    // EXIT_USAGE (2).
    if (argc < 2) {
        usage(stderr);
        return ktpic::EXIT_USAGE;
    }
    // "--version" is checked only as the first argument; after a command name it reaches that
    // command's option parser instead.
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("ktpic %s\n", KTPIC_VERSION);
        return ktpic::EXIT_DONE;
    }
    // "ktpic help COMMAND" is "ktpic COMMAND --help".
    if (std::strcmp(argv[1], "help") == 0 && argc > 2) {
        // For example, "ktpic help extract" prints that command's whole help text and exits with
        // 0. An unknown name is a usage error.
        for (const ktpic::Command& c : ktpic::all_commands()) {
            if (std::strcmp(argv[2], c.info.name) != 0) continue;
            std::fputs(c.info.help, stdout);
            return ktpic::EXIT_DONE;
        }
        std::fprintf(stderr, "ktpic: unknown command '%s'\n\n", kt::shown_name(argv[2]).c_str());
        usage(stderr);
        return ktpic::EXIT_USAGE;
    }
    // "help" reaches this check only when nothing follows it, because the branch above takes every
    // case with a following argument.
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "help") == 0) {
        usage(stdout);
        return ktpic::EXIT_DONE;
    }
    // The first command whose name matches the argument exactly runs.
    for (const ktpic::Command& c : ktpic::all_commands()) {
        if (std::strcmp(argv[1], c.info.name) != 0) continue;
        ktpic::Args args;
        // parse_args gives a status only after printing the help (EXIT_DONE) or a usage error
        // (EXIT_USAGE); in either case the command does not run.
        if (const auto status = ktpic::parse_args(c.info, argc - 1, argv + 1, args)) return *status;
        const int status = c.run(args);
        // What a command printed is part of what it was asked for: a failed write of it
        // (a full disk, a closed pipe) is a failure too.
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            std::fprintf(stderr, "ktpic %s: cannot write standard output: %s\n", c.info.name, std::strerror(errno));
            // A command that succeeded but whose output could not be written ends with
            // EXIT_NOTHING (1). A command that had already failed keeps its own status.
            return status == ktpic::EXIT_DONE ? ktpic::EXIT_NOTHING : status;
        }
        return status;
    }
    // The unknown name passes through shown_name before it is printed.
    std::fprintf(stderr, "ktpic: unknown command '%s'\n\n", kt::shown_name(argv[1]).c_str());
    usage(stderr);
    return ktpic::EXIT_USAGE;
}
