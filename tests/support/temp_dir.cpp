/*
 * File and process helpers for tests. TempDir makes a unique folder and removes it with its
 * contents when destroyed. ChangeDir makes a folder current and restores the previous one when it
 * goes. run_command runs a shell command with its input and outputs in a TempDir of its own.
 */
#include "tests/support/temp_dir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kttest {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "ktpic-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the writable pattern.data() is passed.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken write permission away; give it back so that everything goes.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

// The previous folder is captured before the change; the destructor restores it with an error
// code, so it never throws.
ChangeDir::ChangeDir(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
ChangeDir::~ChangeDir() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> list_dir(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Sorted because directory_iterator gives no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

RunResult run_command(const std::string& command, const std::string& input) {
    TempDir scratch;
    const fs::path in = scratch / "in", out = scratch / "out", err = scratch / "err";
    {
        std::ofstream f(in, std::ios::binary);
        f << input;
    }
    // The parentheses make the redirections apply to every part of the command.
    const std::string line =
        "(" + command + ") <'" + in.string() + "' >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(line.c_str());
    RunResult r;
    // -1 when system fails or a signal ended the command.
    r.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    auto slurp = [](const fs::path& p) {
        auto bytes = read_file(p);
        return std::string(bytes.begin(), bytes.end());
    };
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

std::string ktpic_path() {
    const char* path = std::getenv("KTPIC");
    // Without KTPIC, the program is looked up on PATH.
    return path != nullptr ? path : "ktpic";
}

}  // namespace kttest
