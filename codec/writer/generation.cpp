#include "codec/writer/generation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/writer/image_builder.h"
#include "codec/writer/probes.h"
#include "core/cipher.h"
#include "core/container_header.h"
#include "core/names.h"
#include "core/picture_size.h"
#include "core/results.h"

namespace kt {
namespace {

std::string picture_name(const char* base, bool parted, std::uint32_t part) {
    std::string path = base;
    if (parted) path += std::to_string(part);
    path += ".bmp";
    return path;
}

// Prints "Writing NAME ...", saves the record and logs the outcome. The number written.
int save_logged(const RectangleRecord* record, const std::string& picture, const GenerationSettings& settings,
                GenerationLog* log) {
    std::printf("Writing %s ...\n", shown_name(picture).c_str());
    std::string why;
    int saved = 0;
    // A picture must never take the place of the file it is made of.
    if (settings.input && settings.folder->identity_of(picture) == settings.input) {
        why = "it would replace the file being made into pictures";
    } else {
        saved = save_bmp(record, *settings.folder, picture, &why);
    }
    if (log != nullptr) {
        if (saved == 1) {
            log->written.push_back(picture);
        } else {
            if (log->failed.empty()) log->why = why;
            log->failed.push_back(picture);
        }
    }
    return saved;
}

int generate_forced(const char* base, const char* name, const std::uint8_t* data, std::uint32_t size,
                    const GenerationSettings& settings, GenerationLog* log) {
    RectanglePtr record = build_image(name, data, size, settings.max_width, settings.max_height, FORCE);
    if (!record) return RESULT_REFUSED;
    mark_payload(record.get(), true);
    write_back_header(record.get());
    return save_logged(record.get(), picture_name(base, false, 0), settings, log);
}

}  // namespace

void encipher_part(RectangleRecord* record, const char* name, const char* password) {
    if (password == nullptr) return;
    const std::string shown = shown_name(name);
    if (is_home_key(password)) {
        encipher_rectangle_home(record);
        std::printf("%s: home crypting ;)\n", shown.c_str());
    } else {
        encipher_rectangle(record, password);
        // The password itself is never shown.
        std::printf("%s: crypting with '%s' password\n", shown.c_str(), "***");
    }
}

int generate_images(const char* name, const std::uint8_t* data, std::uint32_t size, const GenerationSettings& settings,
                    GenerationLog* log) {
    const std::uint32_t max_width = settings.max_width;
    const std::uint32_t max_height = settings.max_height;
    const std::uint32_t stub_min = settings.stub_min;
    if (max_height < MIN_RECT_HEIGHT || max_width < MIN_RECT_WIDTH || data == nullptr || name == nullptr ||
        stub_min < MIN_STUB || size == 0 || settings.folder == nullptr) {
        return RESULT_REFUSED;
    }
    // Every byte count of the maximum rectangle must fit in 32 bits.
    if (!fits_picture_limit(max_width, max_height)) return RESULT_REFUSED;

    const char* base = settings.output_name != nullptr ? settings.output_name : name;
    const std::string shown = shown_name(name);
    if (settings.force) return generate_forced(base, name, data, size, settings, log);

    // A part is cut once it holds more than the largest rectangle less one row: the row is
    // room for the header, the white fill and a part that ends a little later.
    const std::uint64_t part_limit = row_bytes(max_width) * (max_height - 1);
    // A patch is applied whole: it is never cut.
    const bool ips = is_ips_patch(data, size) != 0;
    const std::uint32_t last = size - 1;

    int written = 0;
    std::uint32_t part_start = 0;  // the first byte of the part being gathered
    std::uint32_t part = 0;        // its part number
    std::uint64_t zero_run = 0;    // zero bytes in a row just before i, within the part
    std::uint32_t run_start = 0;   // where that run of zero bytes began
    std::uint32_t flags = 0;

    std::uint32_t i = 0;
    while (i < size) {
        const std::uint8_t byte = data[i];
        // A long run of zero bytes (a stub) ends the part at the first byte after it, and so
        // does a part that has outgrown the limit.
        const bool stub_cut = zero_run > stub_min && byte != 0;
        const bool size_cut = i - part_start > part_limit;
        if ((!ips && (stub_cut || size_cut)) || i == last) {
            if (part >= PART_LIMIT) {
                std::printf("%s: more than %u parts, increase dimensions\n", shown.c_str(), PART_LIMIT);
                return RESULT_DOES_NOT_FIT;
            }
            if (stub_cut) {
                std::printf("%s: detected %llu stub at 0x%X split file here... (part %u)\n", shown.c_str(),
                            static_cast<unsigned long long>(zero_run), run_start, part);
            } else if (size_cut) {
                std::printf("%s: split file here to respect width and height contrainsts... (part %u)\n", shown.c_str(),
                            part);
            } else if (part != 0) {
                std::printf("%s: final part (part %u)\n", shown.c_str(), part);
            }
            if (part == 0 && i != last) flags |= PARTED_FILE;

            RectanglePtr record = build_image(name, data + part_start, i - part_start + 1, max_width, max_height, flags,
                                              BuildOptions{.later_part = part != 0});
            if (!record) return RESULT_DOES_NOT_FIT;
            record->header.set_low_params(static_cast<std::uint16_t>(part));
            mark_payload(record.get(), i == last);  // checked before it is enciphered
            encipher_part(record.get(), name, settings.password);
            write_back_header(record.get());
            written += save_logged(record.get(), picture_name(base, (flags & PARTED_FILE) != 0, part), settings, log);
            record.reset();

            ++part;
            part_start = i + 1;
            zero_run = 0;
            ++i;
            continue;
        }

        // Nothing happens until the next change between zero and non-zero bytes, the next
        // size cut or the last byte: skip straight to the first of them.
        std::uint64_t bound = last;
        if (!ips) bound = std::min<std::uint64_t>(bound, part_start + part_limit + 1);
        const std::uint8_t* from = data + i;
        const std::uint8_t* to = data + bound;
        if (byte == 0) {
            if (zero_run == 0) run_start = i;
            const std::uint8_t* nonzero = std::find_if(from, to, [](std::uint8_t b) { return b != 0; });
            zero_run += static_cast<std::uint64_t>(nonzero - from);
            i = static_cast<std::uint32_t>(nonzero - data);
        } else {
            zero_run = 0;
            const void* zero = std::memchr(from, 0, static_cast<std::size_t>(to - from));
            i = zero != nullptr ? static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(zero) - data)
                                : static_cast<std::uint32_t>(bound);
        }
    }
    return written;
}

}  // namespace kt
