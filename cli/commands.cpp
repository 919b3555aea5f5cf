/*
 * Builds the table of ktpic's subcommands and hands it out through all_commands. Each entry joins
 * a command's name, a mask of the options it accepts, two file counts and its help text to the
 * function that runs it and a one-line summary. The generate and hide help texts are built on
 * first use from the same constants that enforce the limits, so the defaults and bounds they print
 * follow those constants. COMMANDS is initialized when the program starts; that initialization
 * calls generate_help and hide_help and keeps c_str pointers into the strings they build, so those
 * strings must outlive the table.
 */
#include "cli/commands.h"

#include <cstdint>
#include <string>

#include "codec/writer/generation.h"
#include "core/container_header.h"

namespace ktpic {
namespace {

// Widens any unsigned constant to 64 bits and renders it in decimal, so a limit such as
// kt::MAX_INPUT_BYTES can be spliced into a help text whatever its own integer type is.
std::string number(std::uint64_t value) { return std::to_string(value); }

// generate's help, its limits and defaults taken from the constants that enforce them.
const std::string& generate_help() {
    // A function-local static is built only once, on the first call, and C++ makes that first
    // construction thread-safe. Adjacent string literals merge at compile time, and each `+
    // number(...)` step turns the running value into a std::string. To add a limit to the text,
    // close the literal and append `number(constant)`, then open a new literal. The text holds no
    // other changing values, so it is the same on every call.
    static const std::string text =
        "Usage: ktpic generate [OPTIONS] FILE\n"
        "\n"
        "Writes FILE as 24-bit BMP pictures named FILE.bmp, or FILE0.bmp, FILE1.bmp ... when\n"
        "the file is cut into parts (at runs of zero bytes and where a part outgrows the\n"
        "maximum picture). With --format png they are PNG pictures, FILE.png or FILE0.png ...,\n"
        "with the same pixels. Progress goes to standard output.\n"
        "\n"
        "Options:\n"
        "  -o NAME               base of the picture names instead of FILE's name\n"
        "  -W MAXW               maximum picture width in pixels (default " +
        number(kt::DEFAULT_MAX_WIDTH) + ", at least " + number(kt::MIN_RECT_WIDTH) +
        ")\n"
        "  -H MAXH               maximum picture height in pixels (default " +
        number(kt::DEFAULT_MAX_HEIGHT) + ", at least " + number(kt::MIN_RECT_HEIGHT) +
        ")\n"
        "  -s STUBMIN            cut after a run of more than STUBMIN zero bytes (default " +
        number(kt::DEFAULT_STUB_MIN) +
        ",\n"
        "                        at least " +
        number(kt::MIN_STUB) +
        ")\n"
        "  -f                    force: store the file unchanged in one picture, no cipher\n"
        "  -p                    encipher with a password asked twice without echo\n"
        "  --password-file F     encipher with the first line of file F as the password\n"
        "  --seal                seal with the password instead: encrypted and authenticated\n"
        "  -C DIR                write the pictures into DIR (default: current directory)\n"
        "  --overwrite           replace any file at a picture's name, not only pictures of FILE\n"
        "  --format FORMAT       bmp (the default) or png\n"
        "  --store               PNG: never compress (faster, larger); otherwise each picture is\n"
        "                        compressed when its first MiB shrinks, else stored\n"
        "  -q, --quiet           no progress line on the terminal\n"
        "  -h, --help            show this help\n"
        "\n"
        "A password equal to the home key (setting KTPICTURE_HOME_KEY, default \"Varuroz\")\n"
        "selects the home cipher, unless --seal is given.\n"
        "\n"
        "The format's own cipher only scrambles the bytes: a picture whose content is partly\n"
        "known gives the password away. --seal (with -p or --password-file, not with -f)\n"
        "encrypts each part for real (a key derived from the password with Argon2id, 2 passes\n"
        "over 64 MiB; XChaCha20-Poly1305): without the password nothing of the content can be\n"
        "read, and a changed, renamed, renumbered or moved part does not open. The file's name\n"
        "and size stay readable, and a weak password stays weak. Sealed pictures differ from\n"
        "run to run.\n"
        "\n"
        "FILE may hold up to " +
        number(kt::MAX_INPUT_BYTES) + " bytes; its name, at most " + number(kt::NAME_FIELD_SIZE) +
        " bytes, is stored with it.\n"
        "Each picture also stores a check of its bytes and which part is the last; the last\n"
        "part of a cut file stores a check of the whole file instead, so that extract can tell\n"
        "a wrong password, a damaged picture, a missing part or parts of two runs.\n"
        "\n"
        "The pictures of a run take their names all together once every one is written: a run\n"
        "that fails or is interrupted leaves the folder as it was. Pictures of an earlier run of\n"
        "FILE are replaced; any other file at a picture's name is kept and the run refused,\n"
        "unless --overwrite is given. Pictures of an earlier run beyond this run's are kept and\n"
        "named on standard error.\n"
        "\n"
        "Exit status: 0 every picture written, 2 usage error (an option out of range among them),\n"
        "1 anything else, with the reason on standard error.\n";
    // Returns a reference, not a copy, because COMMANDS keeps `text.c_str()`. That pointer stays
    // valid because the static is never changed after it is built and lives until the program
    // exits.
    return text;
}

// hide's help, with the size of the header that stays readable in the carrier.
const std::string& hide_help() {
    // Built the same way as generate's help. Here the value spliced in is kt::HEADER_SIZE, the
    // number of bytes the help says stay readable in the carrier, so the text follows the header's
    // real size.
    static const std::string text =
        "Usage: ktpic hide [OPTIONS] -o OUT.bmp FILE CARRIER\n"
        "\n"
        "Hides FILE in the lowest 1, 2 or 4 bits of the colour bytes of the picture CARRIER (BMP\n"
        "or PNG) and writes the result as OUT.bmp (a PNG picture when the name ends in .png);\n"
        "only the first " +
        number(kt::HEADER_SIZE) +
        " bytes show. 'ktpic extract' gets FILE back.\n"
        "\n"
        "Options:\n"
        "  -o OUT.bmp            the picture to write (required): OUT.png writes PNG\n"
        "  --store               PNG: never compress\n"
        "  -p                    encipher with a password asked twice without echo\n"
        "  --password-file F     encipher with the first line of file F as the password\n"
        "  -h, --help            show this help\n"
        "\n"
        "A password equal to the home key (setting KTPICTURE_HOME_KEY, default \"Varuroz\")\n"
        "selects the home cipher.\n"
        "\n"
        "Exit status: 0 written, 2 usage error, 1 anything else (the carrier is too small, an input\n"
        "cannot be read, OUT.bmp cannot be written).\n";
    // Returns the static itself for the same reason as generate_help: the pointer the hide entry
    // keeps into it must stay valid for as long as the table is used.
    return text;
}

// Every command: what it accepts, how many files, its --help text, what runs it. Made as the
// program starts; the help texts it points into are made on the way.
const Command COMMANDS[] = {
    {{"generate",
      ACCEPT_OUTPUT_NAME | ACCEPT_SIZES | ACCEPT_FORCE | ACCEPT_PASSWORD | ACCEPT_DIRECTORY | ACCEPT_OVERWRITE |
          ACCEPT_QUIET | ACCEPT_FORMAT | ACCEPT_STORE | ACCEPT_SEAL,
      1, 1, generate_help().c_str()},
     run_generate,
     "turn a file into BMP or PNG pictures"},
    {{"extract", ACCEPT_PASSWORD | ACCEPT_DIRECTORY | ACCEPT_OVERWRITE | ACCEPT_QUIET | ACCEPT_PICTURE_BUDGET, 1, 0,
      "Usage: ktpic extract [OPTIONS] PICTURE...\n"
      "\n"
      "Finds every rectangle in the pictures (BMP or PNG), reports it and writes back the files\n"
      "they carry. Each picture is read once (- is standard input; a pipe works like a file)\n"
      "and the rectangles of all of them are extracted together, so the parts of a file come\n"
      "back whatever their order: a part that comes early waits, in memory or beyond 16 MiB in\n"
      "an unnamed temporary file of DIR, until its turn. The codec's\n"
      "report goes to standard output; where each rectangle came from, and why a file did not\n"
      "come back whole, to standard error.\n"
      "\n"
      "Options:\n"
      "  -p                    decipher with a password asked once without echo\n"
      "  --password-file F     decipher with the first line of file F as the password\n"
      "  -C DIR                write the files into DIR (default: current directory)\n"
      "  --overwrite           replace existing files, and apply patches to existing targets\n"
      "  -q, --quiet           no progress line on the terminal\n"
      "  --max-picture-bytes N refuse a picture that would take more than N bytes once\n"
      "                        decoded (3 a pixel; K, M, G allowed; default 1G)\n"
      "  -h, --help            show this help\n"
      "\n"
      "Files enciphered with the home key need no password. A file is never written over one\n"
      "of the pictures being read, --overwrite or not.\n"
      "\n"
      "Existing files are kept: a file whose name is taken is not written (and said so), and a\n"
      "patch whose target exists is written as patch_NAME.ips, unless --overwrite is given.\n"
      "A file appears under its name only once it is whole. Pictures that carry a check are\n"
      "checked: a wrong password, a damaged picture, a missing last part or parts of another\n"
      "run are reported and the file is not written.\n"
      "\n"
      "Exit status: 0 every file found came back whole, 2 usage error, 1 anything else (a\n"
      "picture that cannot be read, a part missing, a file not written or kept).\n"},
     run_extract,
     "find the files in pictures and write them back"},
    {{"info", ACCEPT_PICTURE_BUDGET, 1, 0,
      "Usage: ktpic info [--max-picture-bytes N] PICTURE...\n"
      "\n"
      "Reports the rectangles found in the pictures, each read once and scanned on its own,\n"
      "and writes nothing. A picture that would take more than N bytes once decoded (3 a\n"
      "pixel; K, M, G allowed; default 1G) is refused.\n"
      "\n"
      "Standard error lists, per parted file, the parts found, the ones missing and the part\n"
      "marked last, and every signature whose rectangle runs past its picture's edge. The\n"
      "report shows each rectangle's marks (LAST, CHECK, FILE CHECK) when it has them.\n"
      "\n"
      "Exit status: 0 rectangles found in every picture read, 2 usage error, 1 anything else.\n"},
     run_info,
     "report the rectangles found in pictures, write nothing"},
    {{"hide", ACCEPT_PASSWORD | NEED_OUTPUT | ACCEPT_STORE, 2, 2, hide_help().c_str()},
     run_hide,
     "hide a file in the low bits of a carrier picture"},
    {{"disarm", NEED_OUTPUT | ACCEPT_STORE, 1, 1,
      "Usage: ktpic disarm -o OUT.bmp PICTURE\n"
      "\n"
      "Writes PICTURE as OUT.bmp with every rectangle signature disarmed, so that no later scan\n"
      "finds anything in it. OUT.png writes a PNG picture (--store: never compressed).\n"
      "\n"
      "Exit status: 0 written, 2 usage error, 1 anything else.\n"},
     run_disarm,
     "disarm every signature of a picture"},
    {{"tile", NEED_OUTPUT | ACCEPT_STORE, 1, 0,
      "Usage: ktpic tile -o OUT.bmp PICTURE...\n"
      "\n"
      "Lays the pictures into one, white between them, as extract does before it scans, and\n"
      "writes it as OUT.bmp. OUT.png writes a PNG picture (--store: never compressed).\n"
      "\n"
      "Exit status: 0 written, 2 usage error, 1 anything else.\n"},
     run_tile,
     "lay several pictures into one"},
    {{"ledger", 0, 0, 0,
      "Usage: ktpic ledger show FILE\n"
      "\n"
      "Prints the player, the number of batons and each baton (enigma, its text, author,\n"
      "answer, date) of a baton ledger, deciphered with the home key (setting\n"
      "KTPICTURE_HOME_KEY, default \"Varuroz\"), or why the file is refused.\n"
      "\n"
      "Exit status: 0 a ledger, 2 usage error or unreadable FILE, 1 a refused file.\n"},
     run_ledger,
     "show a baton ledger file"},
};

}  // namespace

// The span takes its length from the array's type, so adding an entry to COMMANDS needs no count
// kept anywhere else. The span only views the array, and COMMANDS has static storage, so callers
// may hold the span for the whole run of the program.
std::span<const Command> all_commands() { return COMMANDS; }

}  // namespace ktpic
