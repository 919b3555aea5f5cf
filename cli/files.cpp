// The files a command reads and writes: its input files, the name a file is stored under, and
// the folder and name its pictures go to.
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

void say_unreadable(const Args& args, const std::string& path, const std::string& why) {
    std::fprintf(stderr, "ktpic %s: cannot read '%s': %s\n", args.command, kt::shown_name(path).c_str(), why.c_str());
}

std::string file_path(const std::string& argument) { return argument == "-" ? "/dev/stdin" : argument; }

std::vector<std::string> file_paths(const std::vector<std::string>& arguments) {
    std::vector<std::string> paths;
    for (const std::string& argument : arguments) paths.push_back(file_path(argument));
    return paths;
}

bool read_input(const Args& args, const std::string& path, std::vector<std::uint8_t>& data) {
    std::string why;
    if (kt::read_whole_file(file_path(path), data, kt::MAX_PICTURE_BYTES, &why) == kt::RESULT_OK) return true;
    say_unreadable(args, path, why);
    return false;
}

bool open_input(const Args& args, const std::string& path, kt::FileInput& input) {
    std::string why;
    if (input.open(file_path(path), &why) == kt::RESULT_OK) return true;
    say_unreadable(args, path, why);
    return false;
}

std::optional<std::string> stored_name(const Args& args, const std::string& path) {
    std::string name = path == "-" ? std::string(STDIN_NAME) : kt::bare_name(path);
    // The codec decides which names it stores; this says its refusal before anything is read.
    switch (kt::name_refusal(name)) {
        case kt::NameRefusal::none:
            return name;
        case kt::NameRefusal::unsafe:
            std::fprintf(stderr, "ktpic %s: the name '%s' cannot be stored: extract would refuse to write it back\n",
                         args.command, kt::shown_name(name).c_str());
            break;
        case kt::NameRefusal::too_long:
            std::fprintf(stderr, "ktpic %s: the name '%s' is %zu bytes long; a picture keeps at most %zu\n",
                         args.command, kt::shown_name(name).c_str(), name.size(), kt::NAME_FIELD_SIZE);
            break;
    }
    return std::nullopt;
}

bool open_output_folder(const Args& args, kt::OutputFolder& folder) {
    std::string why;
    if (kt::OutputFolder::open(args.directory, folder, &why) == kt::RESULT_OK) return true;
    std::fprintf(stderr, "ktpic %s: cannot open directory '%s': %s\n", args.command,
                 kt::shown_name(args.directory.empty() ? "." : args.directory).c_str(), why.c_str());
    return false;
}

kt::PictureEncoding picture_encoding(const Args& args, const std::string& output) {
    return kt::PictureEncoding{.format = args.format.value_or(kt::format_for_output(output)), .store = args.store};
}

bool open_output_path(const Args& args, const std::string& path, kt::OutputFolder& folder, std::string& name) {
    const kt::FolderAndName split = kt::split_path(path);
    if (!kt::is_safe_file_name(split.name)) {
        std::fprintf(stderr, "ktpic %s: '%s' does not name a file\n", args.command, kt::shown_name(path).c_str());
        return false;
    }
    std::string why;
    if (kt::OutputFolder::open(split.folder, folder, &why) != kt::RESULT_OK) {
        std::fprintf(stderr, "ktpic %s: cannot open directory '%s': %s\n", args.command,
                     kt::shown_name(split.folder).c_str(), why.c_str());
        return false;
    }
    name = split.name;
    return true;
}

}  // namespace ktpic
