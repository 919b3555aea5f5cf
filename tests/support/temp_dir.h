#pragma once
// Test helpers: a temporary directory removed at the end, the current directory changed for
// a scope, whole files, and a run of the ktpic program.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kttest {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Makes a directory current until the end of the scope.
class ChangeDir {
  public:
    explicit ChangeDir(const std::filesystem::path& dir);
    ~ChangeDir();
    ChangeDir(const ChangeDir&) = delete;
    ChangeDir& operator=(const ChangeDir&) = delete;

  private:
    std::filesystem::path previous_;
};

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Files in a directory, sorted by name.
std::vector<std::string> list_dir(const std::filesystem::path& dir);

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs `command` through the shell with `input` on its standard input.
RunResult run_command(const std::string& command, const std::string& input = "");

// The ktpic program under test (the KTPIC environment setting, which the build sets).
std::string ktpic_path();

}  // namespace kttest
