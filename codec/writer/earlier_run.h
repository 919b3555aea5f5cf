#pragma once
// Which existing pictures a run of generate may take the place of: those of an earlier run of
// the same file. Anything else at a picture's name is the user's, and stays.
#include <string>

#include "core/output.h"

namespace kt {

// True when the regular file `picture` in `folder` is a picture (BMP or PNG) holding a
// rectangle stored under `name`, the bare name of a file. A picture as the writer makes it is
// recognised from its top row; any other is decoded and scanned whole.
bool is_picture_of(const OutputFolder& folder, const std::string& picture, const std::string& name);

}  // namespace kt
