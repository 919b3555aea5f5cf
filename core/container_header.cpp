#include "core/container_header.h"

#include <algorithm>
#include <cstring>

namespace kt {

ContainerHeader build_header(std::uint32_t size, std::uint32_t flags, std::uint32_t width, std::uint32_t height,
                             const char* name, std::uint32_t stub_added_size, std::uint32_t params,
                             std::uint32_t data_offset) {
    ContainerHeader h;
    h.flags = static_cast<std::uint16_t>(flags & 0xFFFFu);
    h.width = width;
    h.height = height;
    if (name != nullptr) {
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
    if (flags & (HIDED | PATCH)) flags &= static_cast<std::uint16_t>(~PARTED_FILE);
    if (flags & PARTED_FILE) flags &= static_cast<std::uint16_t>(~FORCE);
    return static_cast<std::uint16_t>(flags | VERSION_1);
}

std::array<std::uint8_t, HEADER_SIZE> encode_header(const ContainerHeader& h) {
    std::array<std::uint8_t, HEADER_SIZE> out{};
    std::uint8_t* p = out.data();
    std::copy(h.signature.begin(), h.signature.end(), p + HEADER_SIGNATURE_AT);
    p[HEADER_RESERVED9_AT] = h.reserved9;
    store_u16le(p + HEADER_FLAGS_AT, h.flags);
    store_u32le(p + HEADER_WIDTH_AT, h.width);
    store_u32le(p + HEADER_HEIGHT_AT, h.height);
    std::copy(h.name.begin(), h.name.end(), p + HEADER_NAME_AT);
    std::copy(h.reserved62.begin(), h.reserved62.end(), p + HEADER_RESERVED62_AT);
    store_u32le(p + HEADER_SIZE_AT, h.size);
    store_u32le(p + HEADER_STUB_ADDED_AT, h.stub_added_size);
    store_u32le(p + HEADER_DATA_OFFSET_AT, h.data_offset);
    store_u32le(p + HEADER_PARAMS_AT, h.params);
    return out;
}

ContainerHeader decode_header(const std::uint8_t* p) {
    ContainerHeader h;
    std::copy_n(p + HEADER_SIGNATURE_AT, h.signature.size(), h.signature.begin());
    h.reserved9 = p[HEADER_RESERVED9_AT];
    h.flags = load_u16le(p + HEADER_FLAGS_AT);
    h.width = load_u32le(p + HEADER_WIDTH_AT);
    h.height = load_u32le(p + HEADER_HEIGHT_AT);
    std::copy_n(p + HEADER_NAME_AT, NAME_FIELD_SIZE, h.name.begin());
    std::copy_n(p + HEADER_RESERVED62_AT, h.reserved62.size(), h.reserved62.begin());
    h.size = load_u32le(p + HEADER_SIZE_AT);
    h.stub_added_size = load_u32le(p + HEADER_STUB_ADDED_AT);
    h.data_offset = load_u32le(p + HEADER_DATA_OFFSET_AT);
    h.params = load_u32le(p + HEADER_PARAMS_AT);
    return h;
}

void write_back_header(RectangleRecord* record) {
    if (record == nullptr || record->data.empty()) return;
    record->header.flags = normalise_flags(record->header.flags);
    const auto bytes = encode_header(record->header);
    const std::size_t n = std::min(bytes.size(), record->data.size());
    std::copy_n(bytes.begin(), n, record->data.begin());
}

}  // namespace kt
