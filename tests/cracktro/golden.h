// Golden pictures of the panel, kept in tests/cracktro/golden.
#pragma once

#include <string>

#include "tests/cracktro/offscreen.h"

namespace kttest {

// Compares a frame with the picture kept in tests/cracktro/golden/NAME.png, allowing small
// differences (another Mesa may round a little differently). With KTPIC_UPDATE_GOLDEN set,
// writes the picture instead. Returns an empty string when they match, else what differs.
std::string compare_with_golden(const Frame& frame, const std::string& name);

// Writes a frame as a PNG picture (for looking at a failure).
bool write_png(const Frame& frame, const std::string& path);

}  // namespace kttest
