#pragma once
// Pictures for the commands that read or write them: loading, laying several into one and
// saving, each failure told on standard error.
#include <string>
#include <vector>

#include "codec/reader/picture.h"
#include "core/results.h"

namespace ktpic {

// Loads every picture; false after a message on standard error for the first one that fails.
bool load_all(const char* command, const std::vector<std::string>& paths, std::vector<kt::Picture>& pictures);

// Loads the pictures and lays them into one; false after a message on standard error.
bool load_assembled(const char* command, const std::vector<std::string>& paths, kt::Picture& picture);

// Prints "Writing PATH ..." and saves the picture; false after a message on standard error.
bool save(const char* command, const kt::Picture& picture, const std::string& path);

}  // namespace ktpic
