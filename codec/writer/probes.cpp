#include "codec/writer/probes.h"

#include <cstdio>
#include <cstring>

#include "codec/ips_format.h"
#include "core/bytes.h"

namespace kt {
namespace {

constexpr std::uint8_t kPackedPe[14] = {'M', 'Z', 'B', 'D', 'E', ' ', 'K', 'T', '2', '7', '1', ' ', 'P', 'E'};

// A stamped DOS header (PE header offset 0x80 in bytes 60 to 63), the usual DOS stub and
// the first two bytes of the PE signature.
constexpr std::uint8_t kDosStub[130] = {
    0x4D, 0x5A, 0x42, 0x44, 0x45, 0x20, 0x4B, 0x54, 0x32, 0x37, 0x31, 0x20, 0xFF, 0xFF, 0x00, 0x00, 0xB8, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x01, 0x4C,
    0xCD, 0x21, 0x54, 0x68, 0x69, 0x73, 0x20, 0x70, 0x72, 0x6F, 0x67, 0x72, 0x61, 0x6D, 0x20, 0x63, 0x61, 0x6E, 0x6E,
    0x6F, 0x74, 0x20, 0x62, 0x65, 0x20, 0x72, 0x75, 0x6E, 0x20, 0x69, 0x6E, 0x20, 0x44, 0x4F, 0x53, 0x20, 0x6D, 0x6F,
    0x64, 0x65, 0x2E, 0x0D, 0x0D, 0x0A, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50, 0x45};

constexpr std::uint8_t kMz[2] = {'M', 'Z'};

// True when the data is longer than the template and starts with it.
bool starts_with(const std::uint8_t* data, std::uint32_t size, std::span<const std::uint8_t> tpl) {
    return data != nullptr && size > tpl.size() && std::memcmp(data, tpl.data(), tpl.size()) == 0;
}

}  // namespace

int probe_executable(const std::uint8_t* data, std::uint32_t size) {
    if (data == nullptr || size < 16) return EXE_NONE;
    if (data[0] == 0x7F) return (data[1] == 'E' && data[2] == 'L' && data[3] == 'F') ? EXE_ELF : EXE_NONE;
    if (data[0] != 'M' || data[1] != 'Z') return EXE_NONE;
    if (size <= DOS_PE_OFFSET_AT + 4) return EXE_DOS;
    const std::uint64_t pe = load_u32le(data + DOS_PE_OFFSET_AT);
    if (pe + 4 > size) return EXE_DOS;
    return (data[pe] == 'P' && data[pe + 1] == 'E') ? EXE_PE : EXE_DOS;
}

std::uint16_t detect_known_header(const std::uint8_t* data, std::uint32_t size) {
    if (starts_with(data, size, kPackedPe)) return KNOWN_PACKED_PE;
    if (starts_with(data, size, kDosStub)) return KNOWN_DOS_STUB;
    if (starts_with(data, size, IPS_MAGIC)) return KNOWN_IPS;
    if (starts_with(data, size, kMz)) return KNOWN_MZ;
    return KNOWN_NONE;
}

int is_ips_patch(const std::uint8_t* data, std::uint32_t size) {
    return (data != nullptr && detect_known_header(data, size) == KNOWN_IPS) ? 1 : 0;
}

std::uint32_t known_header_length(std::uint16_t kind, Report& report) {
    if (kind == KNOWN_PACKED_PE) {
        report.say("%s\n", "You use :");
        report.text("kkrunchy best compressor ever ;) DUD KT271 Newbies on the scene !\n");
    }
    return static_cast<std::uint32_t>(known_header_template(kind).size());
}

std::span<const std::uint8_t> known_header_template(std::uint16_t kind) {
    switch (kind) {
        case KNOWN_PACKED_PE:
            return kPackedPe;
        case KNOWN_DOS_STUB:
            return kDosStub;
        case KNOWN_MZ:
            return kMz;
        case KNOWN_IPS:
            return IPS_MAGIC;
        default:
            return {};
    }
}

}  // namespace kt
