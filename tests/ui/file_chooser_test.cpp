// The file chooser's paths, without its window: the home folder typed as "~", and a typed
// path completed from the names of its folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_dir.h"
#include "ui/file_chooser.h"

namespace {

TEST(ExpandHome, TildeAndHomeVariableAtTheStart) {
    const char* saved = std::getenv("HOME");
    const std::string previous = saved != nullptr ? saved : "";
    setenv("HOME", "/home/kt", 1);
    const std::pair<const char*, const char*> cases[] = {
        {"~", "/home/kt"},
        {"~/pictures/a.bmp", "/home/kt/pictures/a.bmp"},
        {"$HOME/a.bmp", "/home/kt/a.bmp"},
        {"${HOME}", "/home/kt"},
        {"~other/a.bmp", "~other/a.bmp"},  // another user's home is not ours to guess
        {"$HOMEWORK/a", "$HOMEWORK/a"},
        {"/tmp/~/a", "/tmp/~/a"},
        {"a~", "a~"},
        {"", ""},
    };
    for (const auto& [typed, path] : cases) EXPECT_EQ(kt::expand_home(typed), path) << typed;
    if (saved != nullptr) setenv("HOME", previous.c_str(), 1);
}

TEST(CompletePath, CompletesTheLastNameToWhatItsMatchesShare) {
    namespace fs = std::filesystem;
    kttest::TempDir dir;
    for (const char* folder : {"music", "documents", "sub/inner", ".config"}) fs::create_directories(dir / folder);
    for (const char* file : {"donnees.bin", ".hidden", "sub/notes.txt", "\xC3\xA9t\xC3\xA9", "\xC3\xA8re"}) {
        kttest::write_file(dir / file, {1});
    }
    const char* saved = std::getenv("HOME");
    const std::string previous = saved != nullptr ? saved : "";
    setenv("HOME", dir.path().c_str(), 1);
    const std::string root = dir.path().string();
    struct Case {
        std::string typed;
        std::string text;
        std::size_t matches;
    };
    const Case cases[] = {
        {"mu", "music/", 1},                  // one folder: whole, with its '/'
        {"don", "donnees.bin", 1},            // one file
        {"do", "do", 2},                      // documents/ and donnees.bin share only "do"
        {"sub/n", "sub/notes.txt", 1},        // in a folder below
        {"sub/", "sub/", 2},                  // every name of the folder
        {root + "/mu", root + "/music/", 1},  // a full path
        {"~/mu", "~/music/", 1},              // the home folder stays "~"
        {"~", "~/", 1},                       // "~" alone is a folder
        {"h", "h", 0},                        // dot-files only for a name that begins with '.'
        {".h", ".hidden", 1},                 //
        {"zz", "zz", 0},                      // nothing fits
        {"nowhere/a", "nowhere/a", 0},        // no such folder
        {"\xC3", "\xC3", 2},                  // été and ère share a byte, not a character
    };
    for (const Case& c : cases) {
        const kt::Completion completion = kt::complete_path(c.typed, root);
        EXPECT_EQ(completion.text, c.text) << c.typed;
        EXPECT_EQ(completion.matches.size(), c.matches) << c.typed;
    }
    if (saved != nullptr) setenv("HOME", previous.c_str(), 1);
}

}  // namespace
