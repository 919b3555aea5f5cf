/*
 * Moves container headers between their fields and their stored bytes: build_header fills the
 * fields from arguments, encode_header and decode_header map each field to a fixed offset (numbers
 * little-endian), and write_back_header normalises a record's flags and lays the encoded header
 * over the start of its data. decode_header checks nothing: the caller must give it HEADER_SIZE
 * readable bytes.
 */
#include "codec/writer/container_header.h"

#include <algorithm>
#include <cstring>

namespace kt {

ContainerHeader build_header(std::uint32_t size, std::uint32_t flags, std::uint32_t width, std::uint32_t height,
                             const char* name, std::uint32_t stub_added_size, std::uint32_t params,
                             std::uint32_t data_offset) {
    ContainerHeader h;
    // Only the low 16 bits of `flags` are kept; any higher bits are dropped.
    h.flags = static_cast<std::uint16_t>(flags & 0xFFFFu);
    h.width = width;
    h.height = height;
    if (name != nullptr) {
        // At most NAME_FIELD_SIZE bytes are copied, up to the first zero; a name that fills the
        // field gets no terminator.
        const std::size_t n = strnlen(name, NAME_FIELD_SIZE);
        std::memcpy(h.name.data(), name, n);
    }
    h.size = size;
    h.stub_added_size = stub_added_size;
    h.params = params;
    h.data_offset = data_offset;
    return h;
}

std::uint16_t normalise_flags(std::uint16_t flags) {
    // The order matters: HIDED or PATCH clears PARTED_FILE first, so FORCE is cleared only for
    // files still parted. For example, HIDED|PARTED_FILE|FORCE keeps FORCE and loses PARTED_FILE.
    // VERSION_1 is set in every result.
    if (flags & (HIDED | PATCH)) flags &= static_cast<std::uint16_t>(~PARTED_FILE);
    if (flags & PARTED_FILE) flags &= static_cast<std::uint16_t>(~FORCE);
    return static_cast<std::uint16_t>(flags | VERSION_1);
}

std::array<std::uint8_t, HEADER_SIZE> encode_header(const ContainerHeader& h) {
    std::array<std::uint8_t, HEADER_SIZE> out{};
    std::uint8_t* p = out.data();
    std::memcpy(p + 0, h.signature.data(), h.signature.size());  // signature
    p[9] = h.reserved9;                                          // reserved
    store_u16le(p + 10, h.flags);                                // flags
    store_u32le(p + 12, h.width);                                // width
    store_u32le(p + 16, h.height);                               // height
    std::memcpy(p + 20, h.name.data(), NAME_FIELD_SIZE);         // file name
    p[62] = h.reserved62[0];                                     // reserved
    p[63] = h.reserved62[1];
    store_u32le(p + 64, h.size);             // size
    store_u32le(p + 68, h.stub_added_size);  // stub added size
    store_u32le(p + 72, h.data_offset);      // data offset
    store_u32le(p + 76, h.params);           // params
    return out;
}

ContainerHeader decode_header(const std::uint8_t* p) {
    ContainerHeader h;
    std::memcpy(h.signature.data(), p + 0, h.signature.size());
    h.reserved9 = p[9];
    h.flags = load_u16le(p + 10);
    h.width = load_u32le(p + 12);
    h.height = load_u32le(p + 16);
    std::memcpy(h.name.data(), p + 20, NAME_FIELD_SIZE);
    h.reserved62 = {p[62], p[63]};
    h.size = load_u32le(p + 64);
    h.stub_added_size = load_u32le(p + 68);
    h.data_offset = load_u32le(p + 72);
    h.params = load_u32le(p + 76);
    return h;
}

void write_back_header(RectangleRecord* record) {
    // A null or empty record is left as it is, its flags not normalised either.
    if (record == nullptr || record->data.empty()) return;
    record->header.flags = normalise_flags(record->header.flags);
    const auto bytes = encode_header(record->header);
    // Data shorter than the header receives only as many header bytes as it holds.
    const std::size_t n = std::min(bytes.size(), record->data.size());
    std::copy_n(bytes.begin(), n, record->data.begin());
}

}  // namespace kt
