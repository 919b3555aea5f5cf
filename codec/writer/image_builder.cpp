#include "codec/writer/image_builder.h"

#include <SOIL/SOIL.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "codec/writer/probes.h"

namespace kt {
namespace {

constexpr std::uint32_t MIN_WIDTH = 27;
constexpr std::uint32_t MIN_HEIGHT = 2;
// The probes look at no more than the first 131 bytes, and the stamp changes bytes 2 to 11,
// so the working copy only needs to hold that much: the rest is read from the caller's data.
constexpr std::uint32_t PREFIX_BYTES = 131;

const char* executable_line(int kind) {
    switch (kind) {
        case EXE_ELF:
            return "Linux Executable File (ELF) detected !";
        case EXE_DOS:
            return "Dos executable detected !";
        case EXE_PE:
            return "Windows executable (PE) detected !";
        default:
            return nullptr;
    }
}

// Grows w and h from 27 x 2 until 3 x w x h holds T bytes: together first, then the one that
// has room left; past both maxima the one with the smaller maximum goes on growing.
void base_search(std::uint64_t total, std::uint32_t max_w, std::uint32_t max_h, std::uint32_t& w, std::uint32_t& h) {
    w = MIN_WIDTH;
    h = MIN_HEIGHT;
    while (3ull * w * h < total) {
        if (w < max_w || (h >= max_h && max_w <= max_h)) ++w;
        if (h < max_h || (w >= max_w && max_w >= max_h)) ++h;
    }
}

// Gives back whole rows or whole columns of spare bytes, whichever leaves the smaller area.
void shrink(std::uint64_t total, std::uint32_t& w, std::uint32_t& h) {
    const std::uint64_t spare = 3ull * w * h - total;
    std::uint32_t h2 = h;
    for (std::uint64_t r = spare; r > 3ull * w; r -= 3ull * w) --h2;
    std::uint32_t w2 = w;
    for (std::uint64_t r = spare; r > 3ull * h; r -= 3ull * h) --w2;
    if (w2 < w && std::uint64_t{w2} * h < std::uint64_t{w} * h2) {
        w = w2;
    } else {
        h = h2;
    }
}

}  // namespace

RectanglePtr build_image(const char* name, const std::uint8_t* data, std::uint32_t size, std::uint32_t max_width,
                         std::uint32_t max_height, std::uint32_t flags, BuildOptions options) {
    const std::uint64_t capacity = 3ull * max_width * max_height;
    if (capacity > UINT32_MAX || size > capacity) return nullptr;
    if (name == nullptr || max_width <= 26 || data == nullptr || size == 0) return nullptr;
    const bool force = (flags & FORCE) != 0;

    // Working copy of the first bytes; the stamp goes here, never into the caller's data.
    std::uint8_t prefix[PREFIX_BYTES];
    const std::uint32_t prefix_size = std::min(size, PREFIX_BYTES);
    std::memcpy(prefix, data, prefix_size);
    auto byte_at = [&](std::uint32_t i) { return i < prefix_size ? prefix[i] : data[i]; };

    const int exe = probe_executable(data, size);
    if (const char* line = executable_line(exe)) {
        std::puts(line);
        flags |= EXECUTABLE;
        if (exe == EXE_PE && !force && !options.later_part) {
            std::memcpy(prefix + 2, PE_STAMP.data(), PE_STAMP.size());
        }
    }

    std::uint16_t kind = detect_known_header(prefix, prefix_size);
    if (!options.later_part && is_ips_patch(prefix, prefix_size)) {
        std::puts("IPS Patch detected !");
        flags |= PATCH;
    }

    std::uint32_t start = 0;  // the first byte of the payload after a known header
    if (kind != KNOWN_NONE) {
        if (force) {
            kind = KNOWN_NONE;
        } else {
            start = known_header_length(kind);
            std::printf("Save %u bytes by know header\n", start);
            flags |= KNOW_HEADER;
        }
    }

    std::uint32_t payload = size - start;
    std::uint32_t trimmed = 0;
    if (!force) {
        const std::uint32_t before = payload;
        // Byte 0 of the payload is never examined, so at least one byte remains.
        while (payload > 1 && byte_at(start + payload - 1) == 0) {
            --payload;
            ++trimmed;
        }
        std::printf("Stub detected : %u original size : %u reduced to : %u \n", trimmed, before, payload);
    }

    const std::uint64_t total = std::uint64_t{payload} + HEADER_SIZE;
    const double root = std::sqrt(static_cast<double>(total));
    std::printf("%s: squarred dimensions %ux%u\n", name, static_cast<unsigned>(root + 0.5),
                static_cast<unsigned>(root) + 1);

    std::uint32_t w = 0;
    std::uint32_t h = 0;
    base_search(total, max_width, max_height, w, h);
    std::printf("%s: base image dimensions %ux%u\n", name, w, h);
    shrink(total, w, h);
    w = std::max(w, MIN_WIDTH);
    h = std::max(h, MIN_HEIGHT);
    std::printf("%s: finals dimensions %ux%u\n", name, w, h);

    if (h > max_height || w > max_width) {
        std::printf("%s: unable to create with thoses dimensions increase dimensions %ux%u\n", name, w, h);
        return nullptr;
    }

    const std::size_t bytes = 3ull * w * h;
    RectanglePtr record(new (std::nothrow) RectangleRecord);
    if (!record) return nullptr;
    try {
        record->data.resize(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    record->header =
        build_header(payload, flags, w, h, name, trimmed, static_cast<std::uint32_t>(kind) << 16, HEADER_SIZE);

    std::uint8_t* out = record->data.data() + HEADER_SIZE;
    std::uint32_t i = start;
    for (; i < prefix_size && i < start + payload; ++i) *out++ = prefix[i];
    if (i < start + payload) std::memcpy(out, data + i, start + payload - i);
    const std::size_t fill = bytes - total;
    std::memset(record->data.data() + total, 0xFF, fill);
    std::printf("%s: fill %zu image end bytes with %zu blancks\n", name, fill, fill / 3);

    write_back_header(record.get());
    return record;
}

int save_bmp(const RectangleRecord* record, const char* path) {
    if (record == nullptr || path == nullptr || record->data.empty()) return -1;
    const ContainerHeader& h = record->header;
    if (h.width > INT_MAX || h.height > INT_MAX || 3ull * h.width * h.height > record->data.size()) return 0;
    return SOIL_save_image(path, SOIL_SAVE_TYPE_BMP, static_cast<int>(h.width), static_cast<int>(h.height), 3,
                           record->data.data()) != 0
               ? 1
               : 0;
}

}  // namespace kt
