#pragma once
// Turns one run of bytes (a whole file or one part of it) into one rectangle record:
// 80-byte header, payload, white fill, as small a rectangle as fits the maximum size.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/line_sink.h"
#include "codec/picture_format.h"
#include "core/container_header.h"
#include "core/output.h"

namespace kt {

// Why a name cannot be stored in a picture: it could mean a file outside the folder it is
// extracted to (is_safe_file_name), or it is longer than a rectangle's name field
// (NAME_FIELD_SIZE bytes), which would have to cut it.
enum class NameRefusal { none, unsafe, too_long };
// The refusal of `name`, the unsafe one first; NameRefusal::none for a name that can be
// stored. The image builder and generate_images ask it first; a front end may ask it before
// it reads anything.
NameRefusal name_refusal(std::string_view name);
// The refusal in words, for the log: "" for NameRefusal::none.
const char* name_refusal_text(NameRefusal refusal);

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

// The probes look at no more than the first 131 bytes, and the stamp changes bytes 2 to 11,
// so a working copy of the first bytes only needs to hold that much: the rest is read from the
// caller's data.
inline constexpr std::uint32_t PREFIX_BYTES = 131;

// What the builder decides for a run of bytes before a byte of it is copied: the rectangle's
// header, and where its payload's bytes are (the caller's data, but for the first ones, which
// may carry the stamp). The rectangle's bytes are the header, the payload, then white (0xFF).
struct RectanglePlan {
    ContainerHeader header;
    const std::uint8_t* data = nullptr;               // the caller's bytes, which must stay while the plan is used
    std::uint32_t start = 0;                          // the payload's first byte in data: after a known header
    std::array<std::uint8_t, PREFIX_BYTES> prefix{};  // data's first bytes, the stamp applied
    std::uint32_t prefix_size = 0;
    // Bytes the rectangle keeps free after the payload for what is added to it later (the
    // sealing's fields); the header's size does not count them yet.
    std::uint32_t room = 0;

    // Copies `n` payload bytes from payload byte `from` on.
    void copy_payload(std::uint32_t from, std::uint32_t n, std::uint8_t* to) const;
};

// Decides the rectangle for `size` bytes of `data` as build_image does, and says the same
// lines but the last ("fill ..."; say_fill says it). False when build_image would refuse, with
// the reason in `why` when given. `room` bytes are kept free after the payload (see
// RectanglePlan::room).
bool plan_image(const char* name, const std::uint8_t* data, std::uint32_t size, std::uint32_t max_width,
                std::uint32_t max_height, std::uint32_t flags, LineSink& lines, bool later_part, RectanglePlan& plan,
                std::uint32_t room = 0, std::string* why = nullptr);

// Says the builder's last line, the white fill of the plan's rectangle.
void say_fill(const RectanglePlan& plan, const char* name, LineSink& lines);

// Writes the plan's rectangle as a BMP picture into `out` in one pass over its bytes, with no
// copy of the rectangle: each row is made from the header, the payload and the fill, its
// payload checked and then enciphered with `key` (nullptr: not enciphered; the header's flag
// is the caller's), and its red and blue swapped. The header is the top row, which a BMP
// stores last: once every payload byte is checked, `finish_header` is given the header and
// the payload's CRC-16/CCITT-FALSE (before enciphering) to set its marks, and the header is
// written as it then stands, its flags normalised. An empty `finish_header` leaves the header
// as it is, and no check is taken. What write_bmp_rows returns.
int write_image_bmp(OutputFile& out, RectanglePlan& plan, const std::string* key,
                    const std::function<void(ContainerHeader&, std::uint16_t)>& finish_header,
                    std::string* why = nullptr);

// write_image_bmp in the encoding's format. A format that stores its top row first (PNG)
// gets the rows made into one buffer of the rectangle's size first, since the header in that
// row is known only at the end; `buffer`, when given, is that buffer, kept by the caller from
// one picture to the next so that its memory is not asked for and faulted in again each time.
// What the format's writer returns.
int write_image(OutputFile& out, const PictureEncoding& encoding, RectanglePlan& plan, const std::string* key,
                const std::function<void(ContainerHeader&, std::uint16_t)>& finish_header, std::string* why = nullptr,
                std::vector<std::uint8_t>* buffer = nullptr);

// Builds the rectangle for `size` bytes of `data`, named `name` (the bare file name) within
// max_width x max_height pixels. `flags` are the starting flags (FORCE, PARTED_FILE).
// Tells its progress to `lines`. Returns the record, or nullptr when refused (nothing to
// build, a size beyond the largest picture), when it does not fit, or when memory runs out,
// with the reason in `why` when given. The caller's data is never changed.
RectanglePtr build_image(const char* name, const std::uint8_t* data, std::uint32_t size, std::uint32_t max_width,
                         std::uint32_t max_height, std::uint32_t flags, LineSink& lines, BuildOptions options = {},
                         std::string* why = nullptr);

// Saves the record as the uncompressed 24-bit BMP file `name` in `folder`, replacing a file
// of that name. RESULT_OK; RESULT_MISSING for a missing record or a data buffer shorter than
// its rectangle; else what the output writer says (nothing is left of a picture not written
// whole). `why`, when given, receives the reason of a failure.
int save_bmp(const RectangleRecord* record, const OutputFolder& folder, const std::string& name,
             std::string* why = nullptr);

}  // namespace kt
