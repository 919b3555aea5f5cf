#pragma once
// What the writer recognises at the start of a file: executables, the four known headers it
// leaves out of the payload (codec/known_headers.h), and IPS patches.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/known_headers.h"

namespace kt {

// Executable kinds.
inline constexpr int EXE_NONE = 0;
inline constexpr int EXE_ELF = 1;
inline constexpr int EXE_DOS = 2;
inline constexpr int EXE_PE = 3;

// Ten bytes written over bytes 2 to 11 of a Windows executable (unused by the PE loader).
inline constexpr std::array<std::uint8_t, 10> PE_STAMP = {'B', 'D', 'E', ' ', 'K', 'T', '2', '7', '1', ' '};
inline constexpr std::size_t PE_STAMP_AT = 2;
// Where a DOS header keeps the offset (u32, little-endian) of a Windows executable's PE header.
inline constexpr std::size_t DOS_PE_OFFSET_AT = 60;

// 0 none, 1 ELF, 2 DOS, 3 Windows (PE). Reads only; missing or short data is kind 0.
int probe_executable(const std::uint8_t* data, std::uint32_t size);

// 0 none, or the known-header kind 1 to 4. Always leaves at least one byte after the header.
std::uint16_t detect_known_header(const std::uint8_t* data, std::uint32_t size);

// 1 when the data starts with the IPS magic "PATCH" and holds more than it, else 0.
int is_ips_patch(const std::uint8_t* data, std::uint32_t size);

}  // namespace kt
