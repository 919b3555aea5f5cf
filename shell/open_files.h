// The files named on the command line (`ktpicture FILE...`, a file manager's "Open with"):
// pictures that carry rectangles are read back as a drop on the window would be; any other
// file becomes the chosen file, ready for Generate.
#pragma once

#include <string>
#include <vector>

namespace kt {

// Whether the file is a BMP or PNG picture in which at least one rectangle stands. Other
// files are not read past their first bytes.
bool holds_rectangles(const std::string& path);

// A text/uri-list of the paths, as a file manager's drop hands them over.
std::string file_uri_list(const std::vector<std::string>& paths);

}  // namespace kt
