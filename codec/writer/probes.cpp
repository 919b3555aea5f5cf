/*
 * Classifies the start of a byte buffer. probe_executable checks the ELF and MZ magic bytes, then
 * follows the DOS header's offset field to a PE signature. detect_known_header compares the buffer
 * against the known-header templates in a fixed order, and is_ips_patch reuses that comparison.
 * Each function only reads, and treats null or short data as no match.
 */
#include "codec/writer/probes.h"

#include <cstdio>
#include <cstring>

#include "codec/ips_format.h"
#include "core/bytes.h"

namespace kt {
namespace {

// True when the data is longer than the template and starts with it.
bool starts_with(const std::uint8_t* data, std::uint32_t size, std::span<const std::uint8_t> tpl) {
    return data != nullptr && size > tpl.size() && std::memcmp(data, tpl.data(), tpl.size()) == 0;
}

}  // namespace

int probe_executable(const std::uint8_t* data, std::uint32_t size) {
    // Sixteen bytes are required first, so the fixed reads of bytes 0 to 3 and the MZ check below
    // stay inside the buffer.
    if (data == nullptr || size < 16) return EXE_NONE;
    if (data[0] == 0x7F) return (data[1] == 'E' && data[2] == 'L' && data[3] == 'F') ? EXE_ELF : EXE_NONE;
    if (data[0] != 'M' || data[1] != 'Z') return EXE_NONE;
    if (size <= DOS_PE_OFFSET_AT + 4) return EXE_DOS;
    const std::uint64_t pe = load_u32le(data + DOS_PE_OFFSET_AT);
    // The u32 offset is widened to 64 bits, so adding 4 cannot wrap; an offset reaching past the
    // data leaves the file a plain DOS executable.
    if (pe + 4 > size) return EXE_DOS;
    return (data[pe] == 'P' && data[pe + 1] == 'E') ? EXE_PE : EXE_DOS;
}

std::uint16_t detect_known_header(const std::uint8_t* data, std::uint32_t size) {
    // The first matching template wins, so this order decides the kind reported when templates
    // share leading bytes.
    if (starts_with(data, size, known_header_template(KNOWN_PACKED_PE))) return KNOWN_PACKED_PE;
    if (starts_with(data, size, known_header_template(KNOWN_DOS_STUB))) return KNOWN_DOS_STUB;
    if (starts_with(data, size, known_header_template(KNOWN_IPS))) return KNOWN_IPS;
    if (starts_with(data, size, known_header_template(KNOWN_MZ))) return KNOWN_MZ;
    return KNOWN_NONE;
}

int is_ips_patch(const std::uint8_t* data, std::uint32_t size) {
    return (data != nullptr && detect_known_header(data, size) == KNOWN_IPS) ? 1 : 0;
}

}  // namespace kt
