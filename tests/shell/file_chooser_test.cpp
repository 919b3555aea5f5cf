// The file chooser's paths, without its window: the home folder typed as "~".
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/file_chooser.h"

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

}  // namespace
