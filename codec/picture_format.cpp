/*
 * Turns a picture format into its name and extension, and writes or saves a picture in the right
 * format. One small table of formats drives the name lookups, the extension match and the list of
 * names. Writing goes to the PNG writer or falls through to the BMP writer. Saving wraps the write
 * in an output file that is committed only when the write did not fail on its own, and save_record
 * checks a record before saving it that way.
 */
#include "codec/picture_format.h"

#include <algorithm>
#include <cctype>

#include "codec/bmp_file.h"
#include "codec/png_file.h"
#include "core/picture_size.h"
#include "core/results.h"

namespace kt {
namespace {

// The order matters: BMP comes first, so it is the entry format_info falls back to and the first
// name in picture_formats and format_names.
constexpr PictureFormatInfo FORMATS[] = {
    {PictureFormat::BMP, "bmp", ".bmp"},
    {PictureFormat::PNG, "png", ".png"},
};

// The letters are compared through tolower on unsigned char, so "PNG" equals "png"; a length
// mismatch fails at once.
bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::span<const PictureFormatInfo> picture_formats() { return FORMATS; }

const PictureFormatInfo& format_info(PictureFormat format) {
    for (const PictureFormatInfo& f : FORMATS) {
        if (f.format == format) return f;
    }
    // Reached only for a value missing from the table, which then gets BMP's entry.
    return FORMATS[0];
}

std::optional<PictureFormat> format_named(std::string_view name) {
    for (const PictureFormatInfo& f : FORMATS) {
        if (same_letters(name, f.name)) return f.format;
    }
    return std::nullopt;
}

std::optional<PictureFormat> format_of_name(std::string_view file_name) {
    for (const PictureFormatInfo& f : FORMATS) {
        const std::string_view extension = f.extension;
        // The name must be longer than the extension, so ".png" alone matches nothing while
        // "a.PNG" gives PNG.
        if (file_name.size() > extension.size() &&
            same_letters(file_name.substr(file_name.size() - extension.size()), extension)) {
            return f.format;
        }
    }
    return std::nullopt;
}

std::string format_names(const char* separator) {
    std::string names;
    for (const PictureFormatInfo& f : FORMATS) {
        // The separator goes only between names: with ", " the result is "bmp, png".
        if (!names.empty()) names += separator;
        names += f.name;
    }
    return names;
}

int write_rgb_picture(OutputFile& out, const PictureEncoding& encoding, std::uint32_t width, std::uint32_t height,
                      const std::uint8_t* rgb, std::string* why) {
    switch (encoding.format) {
        case PictureFormat::PNG:
            // store forces stored blocks; otherwise TRY lets the encoder test a sample and
            // compress only when it shrinks.
            return write_rgb_png(out, width, height, rgb, encoding.store ? PngCompression::STORE : PngCompression::TRY,
                                 why);
        case PictureFormat::BMP:
            break;
    }
    return write_rgb_bmp(out, width, height, rgb, why);
}

int save_rgb_picture(const OutputFolder& folder, const std::string& name, const PictureEncoding& encoding,
                     std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb, Existing existing,
                     std::string* why) {
    // BMP takes its own saving path, which opens and commits the file itself.
    if (encoding.format == PictureFormat::BMP) return save_rgb_bmp(folder, name, width, height, rgb, existing, why);
    OutputFile out;
    if (const int opened = out.open(folder, name, why); opened != RESULT_OK) return opened;
    // A picture the format cannot hold is refused before a byte is written; a write that
    // failed is told by the commit, which then removes the temporary file.
    // An encoder that failed on its own (memory, a refused size) leaves nothing either.
    const int written = write_rgb_picture(out, encoding, width, height, rgb, why);
    // A size refusal returns at once, and so does a failure while the file is still fine. Only a
    // failed write reaches the commit, which reports it.
    if (written != RESULT_OK && (written == RESULT_DOES_NOT_FIT || out.ok())) return written;
    return out.commit(existing, why);
}

int save_record(const RectangleRecord* record, const OutputFolder& folder, const std::string& name,
                const PictureEncoding& encoding, std::string* why) {
    if (record == nullptr || record->data.empty()) {
        set_reason(why, "there is no rectangle to save");
        return RESULT_MISSING;
    }
    const ContainerHeader& h = record->header;
    // The buffer may be longer than the rectangle needs, but not shorter.
    if (picture_bytes(h.width, h.height) > record->data.size()) {
        set_reason(why, "the record's buffer is shorter than its rectangle");
        return RESULT_MISSING;
    }
    // A record always replaces a file of the same name.
    return save_rgb_picture(folder, name, encoding, h.width, h.height, record->data.data(), Existing::REPLACE, why);
}

}  // namespace kt
