// The password options: a password typed at the terminal (asked twice when it protects new
// pictures), read from a file or standard input, taken as the bytes of its key.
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

// One line from the stream, without its line end; echo is off while a terminal reads it.
bool read_secret_line(std::FILE* in, const char* prompt, std::string& line) {
    const int fd = fileno(in);
    const bool tty = isatty(fd) != 0;
    termios saved{};
    if (tty) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        tcgetattr(fd, &saved);
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    line.clear();
    int c = 0;
    while ((c = std::fgetc(in)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (tty) {
        tcsetattr(fd, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return c != EOF || !line.empty();
}

}  // namespace

std::optional<int> read_password(const Args& args, bool confirm, std::optional<std::string>& password) {
    password.reset();
    const PasswordSource& source = args.password;
    if (!source.given()) return std::nullopt;
    const char* command = args.command;
    std::string text;
    if (!source.file.empty()) {
        std::error_code ec;
        if (std::filesystem::is_directory(source.file, ec)) {
            std::fprintf(stderr, "ktpic %s: the password file '%s' is a folder\n", command,
                         kt::shown_name(source.file).c_str());
            return EXIT_NOTHING;
        }
        std::ifstream in(source.file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "ktpic %s: cannot read password file '%s': %s\n", command,
                         kt::shown_name(source.file).c_str(), std::strerror(errno));
            return EXIT_NOTHING;
        }
        std::getline(in, text);
        if (!text.empty() && text.back() == '\r') text.pop_back();

    } else {
        // Read from the terminal itself when there is one, so that a pipe into stdin stays data;
        // without one, a line on standard input is taken.
        std::FILE* tty = std::fopen("/dev/tty", "r+");
        std::FILE* from = tty != nullptr ? tty : stdin;
        std::string again;
        bool ok = read_secret_line(from, "Password: ", text);
        if (ok && confirm) ok = read_secret_line(from, "Password again: ", again);
        if (tty != nullptr) std::fclose(tty);
        if (!ok) {
            std::fprintf(stderr,
                         "ktpic %s: -p asks for the password on a terminal, and there is none (nor a line on standard "
                         "input); give it with --password-file F\n",
                         command);
            return EXIT_USAGE;
        }
        if (confirm && text != again) {
            std::fprintf(stderr, "ktpic %s: the two passwords differ\n", command);
            return EXIT_NOTHING;
        }
        // Typed text becomes the bytes the desktop program and the format's other texts use.
        bool converted = true;
        text = kt::password_bytes(text, &converted);
        if (!converted) {
            std::fprintf(stderr,
                         "ktpic %s: note: the password has characters that Windows-1252 cannot hold; it is used "
                         "as its UTF-8 bytes\n",
                         command);
        }
    }
    // A zero byte would end the password early without a word: refused instead.
    if (text.find('\0') != std::string::npos) {
        std::fprintf(stderr, "ktpic %s: the password holds a zero byte, which cannot be part of one\n", command);
        return EXIT_NOTHING;
    }
    if (text.empty()) {
        std::fprintf(stderr, "ktpic %s: the password is empty\n", command);
        return EXIT_USAGE;
    }
    password = std::move(text);
    return std::nullopt;
}

}  // namespace ktpic
