#pragma once
// The IPS patch, a published format (all multi-byte fields big-endian):
//
//    0  5 bytes  magic "PATCH"
//    5  ...      records, one after the other, up to the end marker
//
// A record:
//    0  u24be    offset in the target file; the bytes "EOF" (45 4F 46) here end the patch
//    3  u16be    size: how many bytes follow, written at the offset
//    5  size bytes
// A record of size 0 is a run instead:
//    5  u16be    count
//    7  u8       value, written count times from the offset on
// A target shorter than a record's end grows, with zero bytes where nothing was written.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kt {

inline constexpr std::array<std::uint8_t, 5> IPS_MAGIC = {'P', 'A', 'T', 'C', 'H'};
inline constexpr std::uint32_t IPS_END_MARKER = 0x454F46;  // "EOF" where an offset would be

inline constexpr std::size_t IPS_OFFSET_AT = 0;
inline constexpr std::size_t IPS_SIZE_AT = 3;
inline constexpr std::size_t IPS_DATA_AT = 5;
inline constexpr std::size_t IPS_RUN_COUNT_AT = 5;
inline constexpr std::size_t IPS_RUN_VALUE_AT = 7;
inline constexpr std::size_t IPS_RECORD_HEADER_SIZE = IPS_DATA_AT;
inline constexpr std::size_t IPS_RUN_RECORD_SIZE = IPS_RUN_VALUE_AT + 1;
static_assert(IPS_SIZE_AT + 2 == IPS_RECORD_HEADER_SIZE);
static_assert(IPS_RUN_RECORD_SIZE == 8);

}  // namespace kt
