#pragma once
// The generation driver: a whole file in memory becomes one BMP picture per part.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/container_header.h"
#include "core/output.h"

namespace kt {

// The shortest run of zero bytes that may cut a file (a run must be longer than the stub
// minimum given): shorter runs would cost more in headers than they save.
inline constexpr std::uint32_t MIN_STUB = 80;

// Enciphers the record for `password` and prints the line that says so: the home cipher when
// the password is the home key, else the password's own (which is never shown). `name` is the
// file's name for the line. A nullptr password changes nothing.
void encipher_part(RectangleRecord* record, const char* name, const char* password);

// The sizes a generation runs with unless told otherwise.
inline constexpr std::uint32_t DEFAULT_MAX_WIDTH = 4096;
inline constexpr std::uint32_t DEFAULT_MAX_HEIGHT = 4096;
inline constexpr std::uint32_t DEFAULT_STUB_MIN = 2000;

// How generate_images runs.
struct GenerationSettings {
    const OutputFolder* folder = nullptr;  // where the pictures go
    // The pictures are named after this (the file's own name when nullptr), plus the part
    // number when the file is cut, plus ".bmp".
    const char* output_name = nullptr;
    std::uint32_t max_width = DEFAULT_MAX_WIDTH;
    std::uint32_t max_height = DEFAULT_MAX_HEIGHT;
    std::uint32_t stub_min = DEFAULT_STUB_MIN;
    bool force = false;              // one picture, the bytes unchanged
    const char* password = nullptr;  // nullptr: no cipher; the home key selects the home cipher
    // The file being made into pictures, when it is one: a picture never replaces it.
    std::optional<FileIdentity> input;
};

// What a run of generate_images wrote, for a caller that tells it or undoes it.
struct GenerationLog {
    std::vector<std::string> written;  // pictures saved whole, in order (names in the folder)
    std::vector<std::string> failed;   // pictures that could not be saved; nothing is left of them
    std::string why;                   // why the first of them failed
};

// Writes the pictures of the `size` bytes of `data`, stored under `name` (a bare name), into
// settings.folder. Every rectangle carries its marks: the last part (or the whole file) is
// marked as such, and each payload's check is stored. Returns the number of pictures written,
// RESULT_REFUSED for refused arguments (or a picture that would replace the input),
// RESULT_DOES_NOT_FIT when a part cannot be built. `log`, when given, receives every picture
// saved or failed.
int generate_images(const char* name, const std::uint8_t* data, std::uint32_t size, const GenerationSettings& settings,
                    GenerationLog* log = nullptr);

}  // namespace kt
