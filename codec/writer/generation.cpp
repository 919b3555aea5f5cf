#include "codec/writer/generation.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/writer/cipher.h"
#include "codec/writer/container_header.h"
#include "codec/writer/image_builder.h"
#include "codec/writer/probes.h"
#include "codec/writer/results.h"

namespace kt {
namespace {

constexpr std::uint32_t FORCE_OPTION = 0x20;
constexpr std::uint32_t MAX_PARTS = 65536;  // the part number is 16 bits wide

std::string picture_name(const char* base, bool parted, std::uint32_t part) {
    std::string path = base;
    if (parted) path += std::to_string(part);
    path += ".bmp";
    return path;
}

int generate_forced(const char* base, const char* name, const std::uint8_t* data, std::uint32_t size,
                    std::uint32_t max_width, std::uint32_t max_height) {
    RectanglePtr record = build_image(name, data, size, max_width, max_height, FORCE);
    if (!record) return RESULT_REFUSED;
    write_back_header(record.get());
    const std::string path = picture_name(base, false, 0);
    std::printf("Writing %s ...\n", path.c_str());
    return save_bmp(record.get(), path.c_str());
}

}  // namespace

int generate_images(const char* output_name, const char* name, const std::uint8_t* data, std::uint32_t size,
                    std::uint32_t max_width, std::uint32_t max_height, std::uint32_t options, std::uint32_t stub_min,
                    const char* password) {
    if (max_height <= 1 || max_width <= 26 || data == nullptr || name == nullptr || stub_min <= 79 || size == 0) {
        return RESULT_REFUSED;
    }
    // Every byte count of the maximum rectangle must fit in 32 bits.
    if (3ull * max_width * max_height > UINT32_MAX) return RESULT_REFUSED;

    const char* base = output_name != nullptr ? output_name : name;
    if (options & FORCE_OPTION) return generate_forced(base, name, data, size, max_width, max_height);

    const std::uint64_t limit = 3ull * max_width * (max_height - 1);  // L: the maximum rectangle less a row
    const bool ips = is_ips_patch(data, size) != 0;
    const std::uint32_t last = size - 1;

    int written = 0;
    std::uint32_t part_start = 0;  // p
    std::uint32_t part = 0;        // k
    std::uint64_t zeros = 0;       // n: zero bytes in a row just before i, within the part
    std::uint32_t run_start = 0;   // z
    std::uint32_t flags = 0;

    std::uint32_t i = 0;
    while (i < size) {
        const std::uint8_t byte = data[i];
        const bool stub_cut = zeros > stub_min && byte != 0;
        const bool size_cut = i - part_start > limit;
        if ((!ips && (stub_cut || size_cut)) || i == last) {
            if (part >= MAX_PARTS) {
                std::printf("%s: more than %u parts, increase dimensions\n", name, MAX_PARTS);
                return RESULT_DOES_NOT_FIT;
            }
            if (stub_cut) {
                std::printf("%s: detected %llu stub at 0x%X split file here... (part %u)\n", name,
                            static_cast<unsigned long long>(zeros), run_start, part);
            } else if (size_cut) {
                std::printf("%s: split file here to respect width and height contrainsts... (part %u)\n", name, part);
            } else if (part != 0) {
                std::printf("%s: final part (part %u)\n", name, part);
            }
            if (part == 0 && i != last) flags |= PARTED_FILE;

            RectanglePtr record = build_image(name, data + part_start, i - part_start + 1, max_width, max_height, flags,
                                              BuildOptions{.later_part = part != 0});
            if (!record) return RESULT_DOES_NOT_FIT;
            record->header.set_low_params(static_cast<std::uint16_t>(part));
            if (password != nullptr) {
                if (std::strcmp(password, home_key()) == 0) {
                    encipher_rectangle_home(record.get());
                    std::printf("%s: home crypting ;)\n", name);
                } else {
                    encipher_rectangle(record.get(), password);
                    // The password itself is never shown.
                    std::printf("%s: crypting with '%s' password\n", name, "***");
                }
            }
            write_back_header(record.get());
            const std::string path = picture_name(base, (flags & PARTED_FILE) != 0, part);
            std::printf("Writing %s ...\n", path.c_str());
            written += save_bmp(record.get(), path.c_str());
            record.reset();

            ++part;
            part_start = i + 1;
            zeros = 0;
            ++i;
            continue;
        }

        // Nothing happens until the next change between zero and non-zero bytes, the next
        // size cut or the last byte: skip straight to the first of them.
        std::uint64_t bound = last;
        if (!ips) bound = std::min<std::uint64_t>(bound, part_start + limit + 1);
        const std::uint8_t* from = data + i;
        const std::uint8_t* to = data + bound;
        if (byte == 0) {
            if (zeros == 0) run_start = i;
            const std::uint8_t* p = std::find_if(from, to, [](std::uint8_t b) { return b != 0; });
            zeros += static_cast<std::uint64_t>(p - from);
            i = static_cast<std::uint32_t>(p - data);
        } else {
            zeros = 0;
            const void* z = std::memchr(from, 0, static_cast<std::size_t>(to - from));
            i = z != nullptr ? static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(z) - data)
                             : static_cast<std::uint32_t>(bound);
        }
    }
    return written;
}

}  // namespace kt
