#include "codec/reader/restoration.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "codec/writer/file_length.h"
#include "codec/writer/probes.h"
#include "codec/writer/results.h"

namespace kt {
namespace {

constexpr std::uint8_t IPS_MAGIC[] = {'P', 'A', 'T', 'C', 'H'};
constexpr std::uint32_t IPS_END = 0x454F46;  // "EOF" where a record's offset would be

std::uint32_t load_u24be(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
}
std::uint32_t load_u16be(const std::uint8_t* p) { return (static_cast<std::uint32_t>(p[0]) << 8) | p[1]; }

// The payload must lie inside the data buffer; the scanner guarantees it for what it finds.
bool payload_in_buffer(const RectangleRecord& r) {
    return std::uint64_t{r.header.data_offset} + r.header.size <= r.data.size();
}

bool write_bytes(std::FILE* f, const std::uint8_t* bytes, std::size_t n) {
    return n == 0 || std::fwrite(bytes, 1, n, f) == n;
}

bool write_zeros(std::FILE* f, std::uint64_t n) {
    static const std::uint8_t zeros[1 << 16] = {};
    while (n > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof zeros));
        if (std::fwrite(zeros, 1, chunk, f) != chunk) return false;
        n -= chunk;
    }
    return true;
}

void say_unsafe(const std::string& name) { std::printf("Cannot write %s unsafe file name...\n", name.c_str()); }

// Reads the whole of an existing regular file. False when there is no such file or it cannot
// be read; `too_large` tells a file that could be opened but not held in memory.
bool read_target(const char* name, std::vector<std::uint8_t>& bytes, bool& too_large) {
    too_large = false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(name, ec)) return false;
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return false;
    const std::int64_t length = file_length(f);
    bool ok = length >= 0;
    if (ok) {
        try {
            bytes.resize(static_cast<std::size_t>(length));
            ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
        } catch (const std::bad_alloc&) {
            too_large = true;
            ok = false;
        }
    }
    std::fclose(f);
    return ok;
}

// Replaces `name` by `bytes` through a temporary file in the same directory, so that the old
// content stays whole until the new one is completely on disk.
bool replace_file(const char* name, const std::vector<std::uint8_t>& bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status old = fs::status(name, ec);
    const bool keep_perms = !ec && fs::exists(old);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = std::string(name) + ".ktpic-" + std::to_string(attempt) + ".tmp";
        std::FILE* f = std::fopen(temp.c_str(), "wbx");
        if (f == nullptr) {
            if (fs::exists(temp, ec)) continue;  // someone else's; try the next name
            return false;
        }
        const bool written = write_bytes(f, bytes.data(), bytes.size());
        const bool closed = std::fclose(f) == 0;
        if (written && closed) {
            if (keep_perms) fs::permissions(temp, old.permissions(), ec);
            ec.clear();
            fs::rename(temp, name, ec);
            if (!ec) return true;
        }
        fs::remove(temp, ec);
        return false;
    }
    return false;
}

}  // namespace

std::string output_name(const ContainerHeader& header) {
    const auto* begin = reinterpret_cast<const char*>(header.name.data());
    return std::string(begin, strnlen(begin, NAME_FIELD_SIZE));
}

bool is_safe_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20; });
}

int restore_file(RectangleRecord* record) {
    if (record == nullptr) return RESULT_MISSING;
    const std::string name = output_name(record->header);
    write_back_header(record);
    const ContainerHeader& h = record->header;
    if (h.flags & PATCH) return apply_ips_patch(record, name.c_str());

    if (!is_safe_file_name(name)) {
        say_unsafe(name);
        return RESULT_REFUSED;
    }
    if (!payload_in_buffer(*record)) return RESULT_DOES_NOT_FIT;
    const bool known = (h.flags & KNOW_HEADER) != 0;
    const std::uint16_t kind = h.known_header_kind();
    // An unknown kind is refused before the file is opened, so an existing file is not emptied.
    if (known && known_header_template(kind).empty()) {
        std::puts("Error : unknow header id");
        return RESULT_DOES_NOT_FIT;
    }

    const bool later_part = (h.flags & PARTED_FILE) && h.part_number() != 0;
    std::FILE* f = std::fopen(name.c_str(), later_part ? "ab" : "wb");
    if (f == nullptr) {
        std::printf("Cannot write %s I/O error...\n", name.c_str());
        return RESULT_CANNOT_OPEN;
    }

    bool ok = true;
    if (known) {
        const std::uint32_t length = known_header_length(kind);  // kind 1 greets here
        const auto bytes = known_header_template(kind);
        switch (kind) {
            case KNOWN_PACKED_PE:
                ok = write_bytes(f, bytes.data(), length);
                std::printf("%s copy farbrausch header\n", name.c_str());
                break;
            case KNOWN_DOS_STUB:
                ok = write_bytes(f, bytes.data(), length);
                std::printf("%s copy mingwin win32 header\n", name.c_str());
                break;
            case KNOWN_MZ:
                std::printf("%s copy mz header yeah ! save 2 bytes ;)\n", name.c_str());
                ok = write_bytes(f, bytes.data(), length);
                break;
            default:
                std::printf("%s copy ips 'PATCH' header yeah ! save 5 bytes ;)\n", name.c_str());
                ok = write_bytes(f, bytes.data(), length);
                break;
        }
    }
    if (h.flags & (CRYPTED | KT271_CRYPTED)) std::puts("Warning : writing crypted file !");
    ok = ok && write_bytes(f, record->data.data() + h.data_offset, h.size);
    ok = ok && write_zeros(f, h.stub_added_size);
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        std::printf("Cannot write %s I/O error...\n", name.c_str());
        return RESULT_CANNOT_OPEN;
    }
    return 0;
}

int apply_ips_patch(RectangleRecord* record, const char* target) {
    if (record == nullptr || target == nullptr || record->data.empty()) return RESULT_REFUSED;
    const ContainerHeader& h = record->header;
    if (!(h.flags & PATCH) || h.size <= 2) return RESULT_REFUSED;
    if (!is_safe_file_name(target)) {
        say_unsafe(target);
        return RESULT_REFUSED;
    }
    if (!payload_in_buffer(*record)) return RESULT_DOES_NOT_FIT;
    const bool magic_left_out = (h.flags & KNOW_HEADER) && h.known_header_kind() == KNOWN_IPS;
    const std::uint8_t* data = record->data.data();

    std::vector<std::uint8_t> content;
    bool too_large = false;
    if (!read_target(target, content, too_large)) {
        if (too_large) return RESULT_DOES_NOT_FIT;
        const std::string patch_name = std::string("patch_") + target + ".ips";
        std::printf("%s not found writing %s...\n", target, patch_name.c_str());
        std::FILE* f = std::fopen(patch_name.c_str(), "wb");
        if (f == nullptr) return RESULT_CANNOT_OPEN;
        bool ok = !magic_left_out || write_bytes(f, IPS_MAGIC, sizeof IPS_MAGIC);
        ok = ok && write_bytes(f, data + h.data_offset, h.size);
        ok = (std::fclose(f) == 0) && ok;
        return ok ? 0 : RESULT_CANNOT_OPEN;
    }
    std::printf("%s found patching...\n", target);

    std::uint64_t p = std::uint64_t{h.data_offset} + (magic_left_out ? 0 : sizeof IPS_MAGIC);
    const std::uint64_t e = std::uint64_t{h.data_offset} + h.size;
    try {
        while (p + 5 < e) {
            const std::uint32_t offset = load_u24be(data + p);
            const std::uint32_t n = load_u16be(data + p + 3);
            std::printf("Offset : 0x%X, Size : %u\n", offset, n);
            if (offset == IPS_END) break;
            if (n > 0) {
                if (p + 5 + n > e) {
                    std::puts("IPS corrupted");
                    return RESULT_DOES_NOT_FIT;  // the target stays as it was
                }
                if (content.size() < std::size_t{offset} + n) content.resize(std::size_t{offset} + n, 0);
                std::memcpy(content.data() + offset, data + p + 5, n);
                p += 5 + n;
            } else {
                if (p + 8 >= e) {
                    std::puts("IPS corrupted");
                    return RESULT_DOES_NOT_FIT;
                }
                const std::uint32_t count = load_u16be(data + p + 5);
                const std::uint8_t value = data[p + 7];
                if (content.size() < std::size_t{offset} + count) content.resize(std::size_t{offset} + count, 0);
                std::printf("RLE compression : %u, Value : %u\n", count, value);
                std::fill_n(content.begin() + offset, count, value);
                p += 8;
            }
        }
    } catch (const std::bad_alloc&) {
        return RESULT_DOES_NOT_FIT;
    }
    return replace_file(target, content) ? 0 : RESULT_CANNOT_OPEN;
}

}  // namespace kt
