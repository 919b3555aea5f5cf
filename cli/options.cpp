#include "cli/options.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "codec/writer/file_length.h"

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

std::optional<std::string> read_password(const PasswordSource& source, const char* command) {
    std::string password;
    if (!source.file.empty()) {
        std::ifstream in(source.file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "ktpic %s: cannot read password file '%s'\n", command, source.file.c_str());
            return std::nullopt;
        }
        std::getline(in, password);
        if (!password.empty() && password.back() == '\r') password.pop_back();
    } else {
        // Read from the terminal itself when there is one, so that a pipe into stdin stays data.
        std::FILE* in = std::fopen("/dev/tty", "r+");
        std::FILE* from = in != nullptr ? in : stdin;
        std::string again;
        const bool ok =
            read_secret_line(from, "Password: ", password) && read_secret_line(from, "Password again: ", again);
        if (in != nullptr) std::fclose(in);
        if (!ok) {
            std::fprintf(stderr, "ktpic %s: no password given\n", command);
            return std::nullopt;
        }
        if (password != again) {
            std::fprintf(stderr, "ktpic %s: the two passwords differ\n", command);
            return std::nullopt;
        }
    }
    if (password.empty()) {
        std::fprintf(stderr, "ktpic %s: the password is empty\n", command);
        return std::nullopt;
    }
    return password;
}

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    bytes.clear();
    // Reserve the whole length up front so that a large file is held once, not regrown.
    const std::int64_t length = kt::file_length(f);
    if (length > 0 && static_cast<std::uint64_t>(length) <= std::numeric_limits<std::uint32_t>::max()) {
        try {
            bytes.reserve(static_cast<std::size_t>(length));
        } catch (const std::bad_alloc&) {}
    }
    std::uint8_t chunk[1 << 16];
    std::size_t got = 0;
    bool ok = true;
    try {
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            if (bytes.size() + got > std::numeric_limits<std::uint32_t>::max()) {
                error = "larger than 4 GiB";
                ok = false;
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        ok = false;
    }
    if (ok && std::ferror(f)) {
        error = std::strerror(errno);
        ok = false;
    }
    std::fclose(f);
    return ok;
}

std::string bare_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool enter_directory(const std::string& dir, const char* command) {
    if (chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "ktpic %s: cannot enter directory '%s': %s\n", command, dir.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace ktpic
