#pragma once
// The four known headers: the writer leaves them out of a rectangle's payload when a file
// starts with one (the kind kept in the high half of params), and restoration writes them
// back from these templates.
#include <cstdint>
#include <span>

#include "codec/line_sink.h"

namespace kt {

// Known-header kinds, kept in the high half of params.
inline constexpr std::uint16_t KNOWN_NONE = 0;
inline constexpr std::uint16_t KNOWN_PACKED_PE = 1;  // "MZBDE KT271 PE": PE header at byte 12
inline constexpr std::uint16_t KNOWN_DOS_STUB = 2;   // stamped DOS header + usual stub, PE at 0x80
inline constexpr std::uint16_t KNOWN_MZ = 3;         // any other "MZ" data
inline constexpr std::uint16_t KNOWN_IPS = 4;        // "PATCH"

// Length of a known header (14, 130, 2 or 5), 0 for any other kind. For kind 1 it also
// reports its two greeting lines; callers ask once per header they leave out or write back.
std::uint32_t known_header_length(std::uint16_t kind, LineSink& lines);

// The template bytes of a known header; empty for any other kind. Prints nothing.
std::span<const std::uint8_t> known_header_template(std::uint16_t kind);

}  // namespace kt
