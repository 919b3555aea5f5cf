#include "codec/reader/restoration.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "codec/ips_format.h"
#include "codec/writer/probes.h"
#include "core/files.h"
#include "core/names.h"
#include "core/results.h"

namespace kt {
namespace {

// The payload must lie inside the data buffer; the scanner guarantees it for what it finds.
bool payload_in_buffer(const RectangleRecord& r) {
    return std::uint64_t{r.header.data_offset} + r.header.size <= r.data.size();
}

void say_unsafe(const std::string& name) {
    std::printf("Cannot write %s unsafe file name...\n", shown_name(name).c_str());
}

// What stands at a name in the current directory, a link not followed.
std::filesystem::file_type type_at(const std::string& name) {
    std::error_code ec;
    const std::filesystem::file_type type = std::filesystem::symlink_status(name, ec).type();
    return ec ? std::filesystem::file_type::not_found : type;
}

// Opens the output file, or says why not: an unsafe name when something other than a regular
// file stands there (a link, a folder, a device), an I/O error when it cannot be opened.
std::FILE* open_output(const std::string& name, bool append, int& result) {
    bool refused = false;
    std::FILE* f = open_regular_for_writing(name, append, refused);
    if (f != nullptr) return f;
    if (refused) {
        say_unsafe(name);
        result = RESULT_REFUSED;
    } else {
        std::printf("Cannot write %s I/O error...\n", shown_name(name).c_str());
        result = RESULT_CANNOT_OPEN;
    }
    return nullptr;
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
    int refused = RESULT_OK;
    std::FILE* f = open_output(name, later_part, refused);
    if (f == nullptr) return refused;

    bool ok = true;
    if (known) {
        const std::uint32_t length = known_header_length(kind);  // kind 1 greets here
        const auto bytes = known_header_template(kind);
        switch (kind) {
            case KNOWN_PACKED_PE:
                ok = write_bytes(f, bytes.data(), length);
                std::printf("%s copy farbrausch header\n", shown_name(name).c_str());
                break;
            case KNOWN_DOS_STUB:
                ok = write_bytes(f, bytes.data(), length);
                std::printf("%s copy mingwin win32 header\n", shown_name(name).c_str());
                break;
            case KNOWN_MZ:
                std::printf("%s copy mz header yeah ! save 2 bytes ;)\n", shown_name(name).c_str());
                ok = write_bytes(f, bytes.data(), length);
                break;
            default:
                std::printf("%s copy ips 'PATCH' header yeah ! save 5 bytes ;)\n", shown_name(name).c_str());
                ok = write_bytes(f, bytes.data(), length);
                break;
        }
    }
    if (h.flags & (CRYPTED | KT271_CRYPTED)) std::puts("Warning : writing crypted file !");
    ok = ok && write_bytes(f, record->data.data() + h.data_offset, h.size);
    ok = ok && extend_with_zeros(f, h.stub_added_size);
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        std::printf("Cannot write %s I/O error...\n", shown_name(name).c_str());
        return RESULT_CANNOT_OPEN;
    }
    return RESULT_OK;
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

    // Only a regular file is patched, and only the file itself, never what a link names.
    const std::filesystem::file_type type = type_at(target);
    if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found) {
        say_unsafe(target);
        return RESULT_REFUSED;
    }
    std::vector<std::uint8_t> content;
    const int read =
        type == std::filesystem::file_type::regular ? read_whole_file(target, content, SIZE_MAX) : RESULT_CANNOT_OPEN;
    if (read == RESULT_DOES_NOT_FIT) return RESULT_DOES_NOT_FIT;
    if (read != RESULT_OK) {
        const std::string patch_name = std::string("patch_") + target + ".ips";
        std::printf("%s not found writing %s...\n", shown_name(target).c_str(), shown_name(patch_name).c_str());
        int refused = RESULT_OK;
        std::FILE* f = open_output(patch_name, false, refused);
        if (f == nullptr) return refused;
        bool ok = !magic_left_out || write_bytes(f, IPS_MAGIC.data(), IPS_MAGIC.size());
        ok = ok && write_bytes(f, data + h.data_offset, h.size);
        ok = (std::fclose(f) == 0) && ok;
        return ok ? RESULT_OK : RESULT_CANNOT_OPEN;
    }
    std::printf("%s found patching...\n", shown_name(target).c_str());

    // p walks the records; end is the first byte after the patch.
    std::uint64_t p = std::uint64_t{h.data_offset} + (magic_left_out ? 0 : IPS_MAGIC.size());
    const std::uint64_t end = std::uint64_t{h.data_offset} + h.size;
    try {
        while (p + IPS_RECORD_HEADER_SIZE < end) {
            const std::uint32_t offset = load_u24be(data + p + IPS_OFFSET_AT);
            const std::uint32_t n = load_u16be(data + p + IPS_SIZE_AT);
            std::printf("Offset : 0x%X, Size : %u\n", offset, n);
            if (offset == IPS_END_MARKER) break;
            if (n > 0) {
                if (p + IPS_RECORD_HEADER_SIZE + n > end) {
                    std::puts("IPS corrupted");
                    return RESULT_DOES_NOT_FIT;  // the target stays as it was
                }
                if (content.size() < std::size_t{offset} + n) content.resize(std::size_t{offset} + n, 0);
                std::memcpy(content.data() + offset, data + p + IPS_DATA_AT, n);
                p += IPS_RECORD_HEADER_SIZE + n;
            } else {
                if (p + IPS_RUN_RECORD_SIZE >= end) {
                    std::puts("IPS corrupted");
                    return RESULT_DOES_NOT_FIT;
                }
                const std::uint32_t count = load_u16be(data + p + IPS_RUN_COUNT_AT);
                const std::uint8_t value = data[p + IPS_RUN_VALUE_AT];
                if (content.size() < std::size_t{offset} + count) content.resize(std::size_t{offset} + count, 0);
                std::printf("RLE compression : %u, Value : %u\n", count, value);
                std::fill_n(content.begin() + offset, count, value);
                p += IPS_RUN_RECORD_SIZE;
            }
        }
    } catch (const std::bad_alloc&) {
        return RESULT_DOES_NOT_FIT;
    }
    const bool replaced =
        replace_file(target, [&](std::FILE* f) { return write_bytes(f, content.data(), content.size()); });
    return replaced ? RESULT_OK : RESULT_CANNOT_OPEN;
}

}  // namespace kt
