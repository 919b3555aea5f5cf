#pragma once
// Byte-order helpers for every binary layout of the program: the container header, BMP and
// the ledger are little-endian; IPS records are big-endian. One byte a statement, so that the
// order of the reads is fixed.
#include <cstdint>

namespace kt {

inline std::uint16_t load_u16le(const std::uint8_t* p) {
    std::uint16_t v = p[0];
    v = static_cast<std::uint16_t>(v | (p[1] << 8));
    return v;
}

inline std::uint32_t load_u32le(const std::uint8_t* p) {
    std::uint32_t v = p[0];
    v |= static_cast<std::uint32_t>(p[1]) << 8;
    v |= static_cast<std::uint32_t>(p[2]) << 16;
    v |= static_cast<std::uint32_t>(p[3]) << 24;
    return v;
}

inline void store_u16le(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void store_u32le(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline std::uint16_t load_u16be(const std::uint8_t* p) {
    std::uint16_t v = static_cast<std::uint16_t>(p[0] << 8);
    v = static_cast<std::uint16_t>(v | p[1]);
    return v;
}

inline std::uint32_t load_u24be(const std::uint8_t* p) {
    std::uint32_t v = static_cast<std::uint32_t>(p[0]) << 16;
    v |= static_cast<std::uint32_t>(p[1]) << 8;
    v |= p[2];
    return v;
}

}  // namespace kt
