#pragma once
// Small helpers shared by the ktpic commands: numbers, passwords, whole files, names.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ktpic {

// A decimal unsigned 32-bit value, nothing else; false for anything that is not one.
bool parse_u32(const char* text, std::uint32_t& value);

// Where a command's password comes from: nowhere, a prompt (-p) or a file (--password-file).
struct PasswordSource {
    bool prompt = false;
    std::string file;
    bool given() const { return prompt || !file.empty(); }
};

// Reads the password. The prompt asks twice without echo, on the terminal when there is
// one; the file gives its first line without its line end. An empty password, two entries
// that differ or an unreadable file give nullopt after a message on standard error.
std::optional<std::string> read_password(const PasswordSource& source, const char* command);

// Reads a whole file. False, with the reason in `error`, when it cannot be read or holds
// more than 4 GiB - 1 bytes.
bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

// The file name without any directory part.
std::string bare_name(const std::string& path);

// Makes DIR the current directory; false after a message on standard error.
bool enter_directory(const std::string& dir, const char* command);

}  // namespace ktpic
