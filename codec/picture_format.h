#pragma once
// The formats pictures are written in, in one place: their names, their file extensions, how
// an output name chooses one, and the one call that saves a picture in any of them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/container_header.h"
#include "core/output.h"

namespace kt {

enum class PictureFormat {
    BMP,  // uncompressed 24-bit BMP, the default
    PNG,  // 8-bit RGB PNG, stored or compressed
};

// How pictures are written: the format, and for PNG whether compression may be tried.
struct PictureEncoding {
    PictureFormat format = PictureFormat::BMP;
    bool store = false;  // PNG: never compress
};

struct PictureFormatInfo {
    PictureFormat format;
    const char* name;       // as options name it: "bmp", "png"
    const char* extension;  // with its dot: ".bmp", ".png"
};

// Every format, the default first.
std::span<const PictureFormatInfo> picture_formats();

const PictureFormatInfo& format_info(PictureFormat format);
inline const char* format_extension(PictureFormat format) { return format_info(format).extension; }

// The format an option names ("png", any case); nothing for an unknown name.
std::optional<PictureFormat> format_named(std::string_view name);

// The format whose extension ends `file_name` (any case); nothing when none does.
std::optional<PictureFormat> format_of_name(std::string_view file_name);

// The format a picture written under `file_name` takes: its extension's, else BMP.
inline PictureFormat format_for_output(std::string_view file_name) {
    return format_of_name(file_name).value_or(PictureFormat::BMP);
}

// "png or bmp" style list of the names, for messages and help.
std::string format_names(const char* separator = ", ");

// Writes `rgb` (3 x width x height bytes, red, green, blue, top row first) into `out` in the
// encoding's format. What write_rgb_bmp or write_rgb_png returns.
int write_rgb_picture(OutputFile& out, const PictureEncoding& encoding, std::uint32_t width, std::uint32_t height,
                      const std::uint8_t* rgb, std::string* why = nullptr);

// Saves `rgb` as the picture `name` in `folder`: the picture takes its name only once it is
// complete, and a file already there is replaced or kept as `existing` says. RESULT_OK;
// RESULT_DOES_NOT_FIT for a picture the format cannot hold (nothing written);
// RESULT_CANNOT_OPEN or RESULT_REFUSED as OutputFile says, with the reason in `why`.
int save_rgb_picture(const OutputFolder& folder, const std::string& name, const PictureEncoding& encoding,
                     std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb, Existing existing,
                     std::string* why = nullptr);

// Saves the rectangle of `record` as the picture `name` in `folder`, replacing a file of that
// name; a BMP is exactly what save_bmp writes. What save_bmp returns, in any format: RESULT_OK,
// RESULT_MISSING for a missing record or a short data buffer, else the writer's failure, with
// `why` saying why (nothing is left of a picture not written whole).
int save_record(const RectangleRecord* record, const OutputFolder& folder, const std::string& name,
                const PictureEncoding& encoding, std::string* why = nullptr);

}  // namespace kt
