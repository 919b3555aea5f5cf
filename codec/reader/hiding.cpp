#include "codec/reader/hiding.h"

#include <cstdio>
#include <utility>

#include "core/picture_size.h"
#include "core/results.h"

namespace kt {
namespace {

bool valid_depth(std::uint32_t d) { return d == 1 || d == 2 || d == 4; }

}  // namespace

int hide_rectangle(RectangleRecord* record, std::vector<std::uint8_t>& carrier, std::uint32_t width,
                   std::uint32_t height) {
    if (record == nullptr || carrier.empty()) return RESULT_MISSING;
    ContainerHeader& h = record->header;
    if (h.flags & (HIDED | PARTED_FILE)) return RESULT_REFUSED;
    const std::uint64_t total = picture_bytes(width, height);
    if (carrier.size() != total) return RESULT_REFUSED;
    // The payload to hide must be inside the record's own buffer.
    if (std::uint64_t{h.data_offset} + h.size > record->data.size()) return RESULT_DOES_NOT_FIT;

    // The smallest depth whose carrier bytes end before the carrier's last byte.
    std::uint32_t depth = 0;
    for (std::uint32_t d : {1u, 2u, 4u}) {
        if (std::uint64_t{h.data_offset} + std::uint64_t{h.size} * (8 / d) < total) {
            depth = d;
            break;
        }
    }
    if (depth == 0) return RESULT_DOES_NOT_FIT;

    const std::uint8_t mask = static_cast<std::uint8_t>((1u << depth) - 1);
    const std::uint8_t* payload = record->data.data() + h.data_offset;
    std::uint8_t* out = carrier.data() + h.data_offset;
    for (std::uint32_t k = 0; k < h.size; ++k) {
        const std::uint8_t byte = payload[k];
        for (std::uint32_t shift = 0; shift < 8; shift += depth) {
            *out = static_cast<std::uint8_t>((*out & ~mask) | ((byte >> shift) & mask));
            ++out;
        }
    }

    record->data = std::move(carrier);
    carrier.clear();
    h.set_low_params(static_cast<std::uint16_t>(depth));
    h.flags = static_cast<std::uint16_t>(h.flags | HIDED);
    h.width = width;
    h.height = height;
    write_back_header(record);
    return static_cast<int>(depth);
}

int unhide_rectangle(RectangleRecord* record, LineSink& lines) {
    if (record == nullptr || record->data.empty()) return RESULT_MISSING;
    ContainerHeader& h = record->header;
    if (!(h.flags & HIDED) || (h.flags & PARTED_FILE)) return RESULT_REFUSED;
    const std::uint32_t depth = h.part_number();
    // A header that hiding did not write may ask for more carrier bytes than there are.
    if (!valid_depth(depth) ||
        std::uint64_t{h.data_offset} + std::uint64_t{h.size} * (8 / depth) > record->data.size()) {
        // Spelt as it always was (see line_sink.h).
        lines.say("%s\n", "Unable to 'unhide' the image : param invalid or program version obselete");
        return RESULT_DOES_NOT_FIT;
    }

    // In place: the source position runs 8/d times as fast as the target, never behind it.
    const std::uint8_t mask = static_cast<std::uint8_t>((1u << depth) - 1);
    std::uint8_t* data = record->data.data();
    std::size_t source = h.data_offset;
    const std::size_t end = std::size_t{h.data_offset} + h.size;
    for (std::size_t target = h.data_offset; target < end; ++target) {
        unsigned byte = 0;
        for (std::uint32_t shift = 0; shift < 8; shift += depth) byte |= (data[source++] & mask) << shift;
        data[target] = static_cast<std::uint8_t>(byte);
    }

    h.flags = static_cast<std::uint16_t>(h.flags & ~HIDED);
    h.set_low_params(0);
    write_back_header(record);
    return static_cast<int>(depth);
}

}  // namespace kt
