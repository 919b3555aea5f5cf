#pragma once
// The generation driver: a whole file in memory becomes one BMP picture per part.
#include <cstdint>
#include <string>
#include <vector>

#include "core/container_header.h"

namespace kt {

// generate_images' options. The one option is force mode, whose bit is the header's FORCE.
inline constexpr std::uint32_t OPTION_FORCE = FORCE;

// The shortest run of zero bytes that may cut a file (a run must be longer than the stub
// minimum given): shorter runs would cost more in headers than they save.
inline constexpr std::uint32_t MIN_STUB = 80;

// Enciphers the record for `password` and prints the line that says so: the home cipher when
// the password is the home key, else the password's own (which is never shown). `name` is the
// file's name for the line. A nullptr password changes nothing.
void encipher_part(RectangleRecord* record, const char* name, const char* password);

// What a run of generate_images wrote, for a caller that tells it or undoes it.
struct GenerationLog {
    std::vector<std::string> written;  // pictures saved whole, in order
    std::vector<std::string> failed;   // pictures that could not be saved; nothing is left of them
    std::string why;                   // why the first of them failed
};

// Writes the pictures of `data` into files named after `output_name` (or `name` when it is
// nullptr), plus the part number when the file is cut, plus ".bmp". `options` is 0 or
// OPTION_FORCE. `password` nullptr means no cipher; the home key selects the home cipher.
// Returns the number of pictures written, RESULT_REFUSED for refused arguments,
// RESULT_DOES_NOT_FIT when a part cannot be built. `log`, when given, receives every picture
// saved or failed.
int generate_images(const char* output_name, const char* name, const std::uint8_t* data, std::uint32_t size,
                    std::uint32_t max_width, std::uint32_t max_height, std::uint32_t options, std::uint32_t stub_min,
                    const char* password, GenerationLog* log = nullptr);

}  // namespace kt
