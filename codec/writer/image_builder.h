#pragma once
// Turns one run of bytes (a whole file or one part of it) into one rectangle record:
// 80-byte header, payload, white fill, as small a rectangle as fits the maximum size.
#include <cstdint>
#include <string>
#include <vector>

#include "codec/report.h"
#include "core/container_header.h"
#include "core/output.h"

namespace kt {

// Options of the builder beyond the header flags.
struct BuildOptions {
    // A later part of a cut file (number 1 and up) is never stamped as a Windows executable
    // nor flagged PATCH: the stamp would lose ten bytes of the file, and PATCH would drop the
    // part from its file. Executables and known headers are still detected.
    bool later_part = false;
    // A buffer whose memory the record's data takes over, when given: the parts of a file,
    // one after the other, are built in the same memory instead of each in fresh pages. Every
    // byte of the data is written anew.
    std::vector<std::uint8_t>* reuse = nullptr;
};

// Builds the rectangle for `size` bytes of `data`, named `name` (the bare file name) within
// max_width x max_height pixels. `flags` are the starting flags (FORCE, PARTED_FILE).
// Tells its progress to `report`. Returns the record, or nullptr when refused,
// when it does not fit, or when memory runs out. The caller's data is never changed.
RectanglePtr build_image(const char* name, const std::uint8_t* data, std::uint32_t size, std::uint32_t max_width,
                         std::uint32_t max_height, std::uint32_t flags, Report& report, BuildOptions options = {});

// Saves the record as the uncompressed 24-bit BMP file `name` in `folder`, replacing a file
// of that name. Returns the number of pictures written, 1 or 0 (nothing is left of a picture
// not written whole); RESULT_MISSING for a missing record or data buffer. `why`, when given,
// receives the reason of a 0.
int save_bmp(const RectangleRecord* record, const OutputFolder& folder, const std::string& name,
             std::string* why = nullptr);

// save_bmp into the folder of `path` under its last part.
int save_bmp(const RectangleRecord* record, const std::string& path, std::string* why = nullptr);

}  // namespace kt
