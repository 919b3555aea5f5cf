#pragma once
// File names as the program shows them: a name comes from a picture or from the file system
// and may hold any byte, so that a line printed with it could steer a terminal.
#include <string>

namespace kt {

// The name with every control byte (below 0x20, and 0x7F) written as \xNN; any other byte
// stays as it is.
std::string shown_name(const std::string& name);

}  // namespace kt
