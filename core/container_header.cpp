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
    p[HEADER_MARKS_AT] = h.marks;
    store_u16le(p + HEADER_FLAGS_AT, h.flags);
    store_u32le(p + HEADER_WIDTH_AT, h.width);
    store_u32le(p + HEADER_HEIGHT_AT, h.height);
    std::copy(h.name.begin(), h.name.end(), p + HEADER_NAME_AT);
    store_u16le(p + HEADER_CHECK_AT, h.check);
    store_u32le(p + HEADER_SIZE_AT, h.size);
    store_u32le(p + HEADER_STUB_ADDED_AT, h.stub_added_size);
    store_u32le(p + HEADER_DATA_OFFSET_AT, h.data_offset);
    store_u32le(p + HEADER_PARAMS_AT, h.params);
    return out;
}

ContainerHeader decode_header(const std::uint8_t* p) {
    ContainerHeader h;
    std::copy_n(p + HEADER_SIGNATURE_AT, h.signature.size(), h.signature.begin());
    h.marks = p[HEADER_MARKS_AT];
    h.flags = load_u16le(p + HEADER_FLAGS_AT);
    h.width = load_u32le(p + HEADER_WIDTH_AT);
    h.height = load_u32le(p + HEADER_HEIGHT_AT);
    std::copy_n(p + HEADER_NAME_AT, NAME_FIELD_SIZE, h.name.begin());
    h.check = load_u16le(p + HEADER_CHECK_AT);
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

std::uint16_t crc16_ccitt(const std::uint8_t* bytes, std::size_t n) {
    // One table of 256 remainders, made once, so that each byte costs a lookup.
    static const std::array<std::uint16_t, 256> table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            auto r = static_cast<std::uint16_t>(i << 8);
            for (int bit = 0; bit < 8; ++bit) {
                r = static_cast<std::uint16_t>((r & 0x8000u) ? (r << 1) ^ 0x1021u : r << 1);
            }
            t[i] = r;
        }
        return t;
    }();
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc = static_cast<std::uint16_t>((crc << 8) ^ table[((crc >> 8) ^ bytes[i]) & 0xFFu]);
    }
    return crc;
}

namespace {

// The payload's bytes, when they lie inside the data buffer.
const std::uint8_t* payload_of(const RectangleRecord& r) {
    if (std::uint64_t{r.header.data_offset} + r.header.size > r.data.size()) return nullptr;
    return r.data.data() + r.header.data_offset;
}

}  // namespace

void mark_payload(RectangleRecord* record, bool last) {
    if (record == nullptr) return;
    const std::uint8_t* payload = payload_of(*record);
    if (payload == nullptr) return;
    record->header.check = crc16_ccitt(payload, record->header.size);
    record->header.marks = static_cast<std::uint8_t>(MARK_CHECKED | (last ? MARK_LAST : 0));
}

bool payload_matches_check(const RectangleRecord& record) {
    if (!record.header.checked()) return true;
    const std::uint8_t* payload = payload_of(record);
    return payload != nullptr && crc16_ccitt(payload, record.header.size) == record.header.check;
}

}  // namespace kt
