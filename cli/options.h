#pragma once
// What every ktpic command shares: its description, the one option parser, the one usage
// error, passwords and the output directory.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/picture_format.h"
#include "codec/reader/picture.h"
#include "core/files.h"
#include "core/output.h"
#include "core/picture_size.h"

namespace ktpic {

// The exit statuses of every command: EXIT_DONE when everything asked for was done,
// EXIT_NOTHING when something was not, EXIT_USAGE for a usage error.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_NOTHING = 1;
inline constexpr int EXIT_USAGE = 2;

// The options a command accepts besides its file arguments.
enum Accepts : unsigned {
    ACCEPT_PASSWORD = 1u << 0,        // -p, --password-file F
    ACCEPT_DIRECTORY = 1u << 1,       // -C DIR
    ACCEPT_OUTPUT_NAME = 1u << 2,     // -o NAME, optional
    NEED_OUTPUT = 1u << 3,            // -o OUT.bmp, required
    ACCEPT_SIZES = 1u << 4,           // -W MAXW, -H MAXH, -s STUBMIN
    ACCEPT_FORCE = 1u << 5,           // -f
    ACCEPT_OVERWRITE = 1u << 6,       // --overwrite
    ACCEPT_QUIET = 1u << 7,           // -q, --quiet
    ACCEPT_PICTURE_BUDGET = 1u << 8,  // --max-picture-bytes N
    ACCEPT_FORMAT = 1u << 9,          // --format NAME
    ACCEPT_STORE = 1u << 10,          // --store
    ACCEPT_SEAL = 1u << 11,           // --seal
};

struct CommandInfo {
    const char* name;
    unsigned accepts;
    std::size_t min_files;
    std::size_t max_files;  // 0: no limit
    const char* help;       // the whole --help text
};

// Where a command's password comes from: nowhere, a prompt (-p) or a file (--password-file).
struct PasswordSource {
    bool prompt = false;
    std::string file;
    bool given() const { return prompt || !file.empty(); }
};

struct Args : kt::PictureLimits {  // -W, -H and -s
    const char* command = "";      // the command's name, for messages
    PasswordSource password;
    std::string directory;
    std::string output;
    bool force = false;
    bool overwrite = false;                                     // existing files may be replaced
    bool quiet = false;                                         // no progress line
    std::uint64_t picture_budget = kt::DEFAULT_PICTURE_BUDGET;  // decoded bytes a picture may take
    std::optional<kt::PictureFormat> format;                    // --format: the pictures' format
    bool store = false;                                         // --store: PNG pictures are never compressed
    bool seal = false;                                          // seal with the password rather than encipher
    std::vector<std::string> files;
};

// Parses the command's arguments (argv[0] is the command's name) into `args`. Nothing when
// the command should go on; else the exit status to end with, after the help (-h, --help) or
// a usage error.
std::optional<int> parse_args(const CommandInfo& command, int argc, char** argv, Args& args);

// Prints "ktpic COMMAND: TEXT" and the pointer to --help on standard error; returns EXIT_USAGE.
int usage_error(const char* command, const std::string& text);

// Reads the password the arguments ask for into `password` (left empty when none is asked
// for). The prompt (-p) asks on the terminal without echo, or takes a line on standard input
// when there is no terminal; with `confirm` it asks twice. The file gives its first line
// without its line end. Nothing when all went well; else the exit status, after a message on
// standard error: EXIT_USAGE for an empty password or no answer to -p, EXIT_NOTHING for a
// file that cannot be read or two entries that differ.
std::optional<int> read_password(const Args& args, bool confirm, std::optional<std::string>& password);

// How the picture at `output` is written: in the format --format names, else the one its
// extension names, else BMP; --store for a PNG.
kt::PictureEncoding picture_encoding(const Args& args, const std::string& output);

// A file argument as a path: "-" is standard input.
std::string file_path(const std::string& argument);
std::vector<std::string> file_paths(const std::vector<std::string>& arguments);

// The name a file read from standard input is stored under.
inline constexpr const char* STDIN_NAME = "stdin";

// Reads the file a command works on, at most 4 GiB - 1 bytes; false after a message on
// standard error (the command then ends with EXIT_NOTHING).
bool read_input(const Args& args, const std::string& path, std::vector<std::uint8_t>& data);

// Opens the file a command makes pictures of, to be read as it goes: a regular file of at
// most 4 GiB - 1 bytes, or a pipe or a device. False after a message on standard error (the
// command then ends with EXIT_NOTHING).
bool open_input(const Args& args, const std::string& path, kt::FileInput& input);

// Says on standard error why the input could not be read to its end.
void say_unreadable(const Args& args, const std::string& path, const std::string& why);

// The bare name a file is stored under in its pictures; nothing, after the reason on standard
// error, when it is longer than a picture keeps (42 bytes): it is refused rather than cut.
std::optional<std::string> stored_name(const Args& args, const std::string& path);

// Opens the folder the command writes into: -C DIR, else the current folder. False after a
// message on standard error.
bool open_output_folder(const Args& args, kt::OutputFolder& folder);

// Opens the folder of an output path (-o OUT.bmp) and gives its bare name; false after a
// message on standard error.
bool open_output_path(const Args& args, const std::string& path, kt::OutputFolder& folder, std::string& name);

}  // namespace ktpic
