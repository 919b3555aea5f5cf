/*
 * Writes the lines a scan reports about one found rectangle to a LineSink: where its signature
 * sits, the header fields as stored, its marks, and, for a sealed one, the key-derivation limits
 * read straight from the picture's bytes. The functions share no state and can be called in any
 * order. say_seal alone needs the whole picture buffer, because the fields it reads may span
 * several rectangle rows.
 */
#include "codec/reader/found_lines.h"

#include <cstdio>
#include <string>

#include "codec/reader/restoration.h"
#include "core/bytes.h"
#include "core/names.h"

namespace kt {
namespace {

// Flag names in the order the report prints them.
struct FlagName {
    std::uint16_t bit;
    const char* name;
};
// Each name carries its own trailing space, so set flags join into one line in this array's order.
constexpr FlagName FLAG_NAMES[] = {
    {CRYPTED, "CRYPTED "},         {KT271_CRYPTED, "KT271_CRYPTED "}, {EXECUTABLE, "EXECUTABLE "}, {FORCE, "FORCE "},
    {KNOW_HEADER, "KNOW_HEADER "}, {PARTED_FILE, "PARTED_FILE "},     {HIDED, "HIDED "},           {PATCH, "PATCH "},
    {SEALED, "SEALED "},           {VERSION_1, "VERSION_1"},
};

}  // namespace

void say_version_error(LineSink& lines) {
    lines.text("Error rect found is not compatible with this program version (this program is version 1)\n");
}

void say_found(LineSink& lines, const RectanglePlace& place) {
    const ContainerHeader& h = place.header;
    lines.say("Found magic at 0x%X (%u;%u)\n", static_cast<unsigned>(place.index), place.column, place.row);
    lines.say(" Filename : %s\n Rect Dimensions %ux%u\n Size of the file : %u\n Stub added size : %u\n",
              shown_name(output_name(h)).c_str(), h.width, h.height, h.size, h.stub_added_size);
    lines.text(" Flags : ");
    for (const FlagName& f : FLAG_NAMES) {
        if (h.flags & f.bit) lines.text(f.name);
    }
    lines.say("\n Params : 0x%x\n", h.params);
    // Only parted files print a part number; others skip the line.
    if (h.flags & PARTED_FILE) lines.say(" Part number : %u\n", h.part_number());
}

void say_marks(LineSink& lines, const ContainerHeader& h) {
    // A header with no marks produces no line at all.
    if (h.marks == 0) return;
    std::string line = " Marks :";
    if (h.last()) line += " LAST";
    char check[32];
    if (h.checked()) {
        std::snprintf(check, sizeof check, " CHECK 0x%04X", h.check);
        line += check;
    }
    // Both CHECK and FILE CHECK print the same h.check field.
    if (h.marks & MARK_FILE_CHECK) {
        std::snprintf(check, sizeof check, " FILE CHECK 0x%04X", h.check);
        line += check;
    }
    lines.text(line + "\n");
}

void say_seal(LineSink& lines, const RectanglePlace& place, const std::uint8_t* rgb, std::uint32_t width) {
    const ContainerHeader& h = place.header;
    if (!(h.flags & SEALED)) return;
    // A payload shorter than SEAL_OVERHEAD cannot hold these fields, so only "cut short" is
    // reported.
    if (h.size < SEAL_OVERHEAD) {
        lines.text(" Sealed : cut short\n");
        return;
    }
    // The run's fields, gathered across the rectangle's rows.
    std::uint8_t fields[SEAL_NONCE_AT];
    // The rectangle rows are 3 x h.width bytes, but the picture rows are 3 x width. So offset `at`
    // splits into a rectangle row and a byte within it. With h.width 10 (30 bytes a row) and at
    // 35, this gives row 1, byte 5, read at index + 3 x width + 5.
    const std::uint64_t rect_row = std::uint64_t{3} * h.width;
    for (std::size_t k = 0; k < sizeof fields; ++k) {
        const std::uint64_t at = h.data_offset + k;
        fields[k] = rgb[place.index + (at / rect_row) * (std::uint64_t{3} * width) + at % rect_row];
    }
    lines.say(" Sealed : Argon2id, %u passes over %u KiB; XChaCha20-Poly1305\n", load_u32le(fields + SEAL_PASSES_AT),
              load_u32le(fields + SEAL_MEMORY_AT));
}

}  // namespace kt
