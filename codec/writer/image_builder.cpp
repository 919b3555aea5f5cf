#include "codec/writer/image_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "codec/bmp_file.h"
#include "codec/picture_format.h"
#include "codec/writer/probes.h"
#include "core/names.h"
#include "core/picture_size.h"
#include "core/results.h"

namespace kt {
namespace {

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

// Grows the rectangle from the smallest one until it holds `total` bytes (header and
// payload): width and height together first, then the one that has room left; past both
// maxima the one with the smaller maximum goes on growing.
void base_search(std::uint64_t total, std::uint32_t max_w, std::uint32_t max_h, std::uint32_t& w, std::uint32_t& h) {
    w = MIN_RECT_WIDTH;
    h = MIN_RECT_HEIGHT;
    while (picture_bytes(w, h) < total) {
        if (w < max_w || (h >= max_h && max_w <= max_h)) ++w;
        if (h < max_h || (w >= max_w && max_w >= max_h)) ++h;
    }
}

// Gives back whole rows or whole columns of spare bytes, whichever leaves the smaller area.
void shrink(std::uint64_t total, std::uint32_t& w, std::uint32_t& h) {
    const std::uint64_t spare = picture_bytes(w, h) - total;
    const std::uint64_t row = row_bytes(w);
    const std::uint64_t column = row_bytes(h);  // a column of h pixels has as many bytes as a row of h
    std::uint32_t h2 = h;
    for (std::uint64_t r = spare; r > row; r -= row) --h2;
    std::uint32_t w2 = w;
    for (std::uint64_t r = spare; r > column; r -= column) --w2;
    if (w2 < w && std::uint64_t{w2} * h < std::uint64_t{w} * h2) {
        w = w2;
    } else {
        h = h2;
    }
}

// One past the last byte that is not zero in [from, end), or `from` when all are zero.
const std::uint8_t* after_last_nonzero(const std::uint8_t* from, const std::uint8_t* end) {
    const std::uint8_t* p = end;
    while (p > from && reinterpret_cast<std::uintptr_t>(p) % 8 != 0 && p[-1] == 0) --p;
    for (; p - from >= 8; p -= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p - 8, sizeof word);
        if (word != 0) break;
    }
    while (p > from && p[-1] == 0) --p;
    return p;
}

}  // namespace

NameRefusal name_refusal(std::string_view name) {
    if (!is_safe_file_name(std::string(name))) return NameRefusal::unsafe;
    if (name.size() > NAME_FIELD_SIZE) return NameRefusal::too_long;
    return NameRefusal::none;
}

const char* name_refusal_text(NameRefusal refusal) {
    switch (refusal) {
        case NameRefusal::unsafe:
            return "the name could mean a file outside the folder it is extracted to";
        case NameRefusal::too_long:
            return "the name is longer than a picture keeps";
        case NameRefusal::none:
            break;
    }
    return "";
}

bool plan_image(const char* name, const std::uint8_t* data, std::uint32_t size, std::uint32_t max_width,
                std::uint32_t max_height, std::uint32_t flags, LineSink& lines, bool later_part, RectanglePlan& plan,
                std::uint32_t room, std::string* why) {
    const auto refuse = [why](const std::string& text) {
        set_reason(why, text);
        return false;
    };
    const std::uint64_t capacity = picture_bytes(max_width, max_height);
    if (name == nullptr || data == nullptr || size == 0) return refuse("nothing to make a picture of");
    if (const NameRefusal refused = name_refusal(name); refused != NameRefusal::none) {
        return refuse(name_refusal_text(refused));
    }
    if (max_width < MIN_RECT_WIDTH)
        return refuse("a picture is at least " + std::to_string(MIN_RECT_WIDTH) + " pixels wide");
    if (capacity > MAX_PICTURE_BYTES)
        return refuse("a picture holds at most " + std::to_string(MAX_PICTURE_BYTES) + " bytes");
    if (size > capacity) {
        return refuse(std::to_string(size) + " bytes do not fit " + std::to_string(max_width) + "x" +
                      std::to_string(max_height) + " pixels");
    }
    const bool force = (flags & FORCE) != 0;
    const std::string shown = shown_name(name);

    // Working copy of the first bytes; the stamp goes here, never into the caller's data.
    std::uint8_t* const prefix = plan.prefix.data();
    const std::uint32_t prefix_size = std::min(size, PREFIX_BYTES);
    std::memcpy(prefix, data, prefix_size);
    auto byte_at = [&](std::uint32_t i) { return i < prefix_size ? prefix[i] : data[i]; };

    // The lines below keep their old spellings on purpose (see line_sink.h).
    const int exe = probe_executable(data, size);
    if (const char* line = executable_line(exe)) {
        lines.say("%s\n", line);
        flags |= EXECUTABLE;
        if (exe == EXE_PE && !force && !later_part) {
            std::memcpy(prefix + PE_STAMP_AT, PE_STAMP.data(), PE_STAMP.size());
        }
    }

    std::uint16_t kind = detect_known_header(prefix, prefix_size);
    if (!later_part && is_ips_patch(prefix, prefix_size)) {
        lines.say("%s\n", "IPS Patch detected !");
        flags |= PATCH;
    }

    std::uint32_t start = 0;  // the first byte of the payload after a known header
    if (kind != KNOWN_NONE) {
        if (force) {
            kind = KNOWN_NONE;
        } else {
            start = known_header_length(kind, lines);
            lines.say("Save %u bytes by know header\n", start);
            flags |= KNOW_HEADER;
        }
    }

    std::uint32_t payload = size - start;
    std::uint32_t trimmed = 0;
    if (!force) {
        const std::uint32_t before = payload;
        // Byte 0 of the payload is never examined, so at least one byte remains. Past the
        // working copy the caller's bytes are searched a word at a time (a part may end in
        // megabytes of zeros), the rest byte by byte.
        std::uint32_t end = start + payload;
        const std::uint32_t floor = std::max(prefix_size, start + 1);
        if (end > floor) end = static_cast<std::uint32_t>(after_last_nonzero(data + floor, data + end) - data);
        while (end - start > 1 && byte_at(end - 1) == 0) --end;
        trimmed = payload - (end - start);
        payload = end - start;
        lines.say("Stub detected : %u original size : %u reduced to : %u \n", trimmed, before, payload);
    }

    const std::uint64_t total = std::uint64_t{payload} + HEADER_SIZE + room;
    const double root = std::sqrt(static_cast<double>(total));
    lines.say("%s: squarred dimensions %ux%u\n", shown.c_str(), static_cast<unsigned>(root + 0.5),
              static_cast<unsigned>(root) + 1);

    std::uint32_t w = 0;
    std::uint32_t h = 0;
    base_search(total, max_width, max_height, w, h);
    lines.say("%s: base image dimensions %ux%u\n", shown.c_str(), w, h);
    shrink(total, w, h);
    w = std::max(w, MIN_RECT_WIDTH);
    h = std::max(h, MIN_RECT_HEIGHT);
    lines.say("%s: finals dimensions %ux%u\n", shown.c_str(), w, h);

    if (h > max_height || w > max_width) {
        lines.say("%s: unable to create with thoses dimensions increase dimensions %ux%u\n", shown.c_str(), w, h);
        return refuse("it needs " + std::to_string(w) + "x" + std::to_string(h) + " pixels, more than " +
                      std::to_string(max_width) + "x" + std::to_string(max_height));
    }
    plan.header =
        build_header(payload, flags, w, h, name, trimmed, static_cast<std::uint32_t>(kind) << 16, HEADER_SIZE);
    plan.data = data;
    plan.start = start;
    plan.prefix_size = prefix_size;
    plan.room = room;
    return true;
}

void RectanglePlan::copy_payload(std::uint32_t from, std::uint32_t n, std::uint8_t* to) const {
    std::uint32_t i = start + from;  // index in data
    const std::uint32_t end = i + n;
    for (; i < prefix_size && i < end; ++i) *to++ = prefix[i];
    if (i < end) std::memcpy(to, data + i, end - i);
}

void say_fill(const RectanglePlan& plan, const char* name, LineSink& lines) {
    const std::size_t fill =
        picture_bytes(plan.header.width, plan.header.height) - plan.header.size - plan.room - HEADER_SIZE;
    lines.say("%s: fill %zu image end bytes with %zu blancks\n", shown_name(name).c_str(), fill, fill / 3);
}

RectanglePtr build_image(const char* name, const std::uint8_t* data, std::uint32_t size, std::uint32_t max_width,
                         std::uint32_t max_height, std::uint32_t flags, LineSink& lines, BuildOptions options,
                         std::string* why) {
    RectanglePlan plan;
    if (!plan_image(name, data, size, max_width, max_height, flags, lines, options.later_part, plan, 0, why)) {
        return nullptr;
    }
    const ContainerHeader& h = plan.header;
    const std::size_t bytes = static_cast<std::size_t>(picture_bytes(h.width, h.height));
    const auto out_of_memory = [why] {
        set_reason(why, OUT_OF_MEMORY);
        return nullptr;
    };
    RectanglePtr record(new (std::nothrow) RectangleRecord);
    if (!record) return out_of_memory();
    if (options.reuse != nullptr) record->data = std::move(*options.reuse);
    try {
        record->data.resize(bytes);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    record->header = h;
    const std::size_t total = std::size_t{h.size} + HEADER_SIZE;
    plan.copy_payload(0, h.size, record->data.data() + HEADER_SIZE);
    std::memset(record->data.data() + total, 0xFF, bytes - total);
    say_fill(plan, name, lines);
    write_back_header(record.get());
    return record;
}

namespace {

// The rows of the plan's rectangle as write_image_bmp describes them, asked for from the bottom
// up, each once (see BmpRowSource).
BmpRowSource image_rows(RectanglePlan& plan, const std::string* key,
                        const std::function<void(ContainerHeader&, std::uint16_t)>& finish_header) {
    const std::uint32_t width = plan.header.width;
    const std::size_t row_bytes = std::size_t{3} * width;
    const std::uint64_t payload_end = std::uint64_t{HEADER_SIZE} + plan.header.size;  // in the rectangle's bytes
    // The key stream runs over the payload from its first byte: the key's bytes, then its
    // terminating zero, over and over.
    const std::size_t period = key != nullptr ? key->size() + 1 : 1;
    // The rows are made from the bottom up: `check` is the payload's from the row at hand to its
    // end, and `behind` steps a check over the bytes it covers (crc16_ccitt_step), kept up a
    // row at a time rather than found again from their count; a whole row's step is known once.
    const std::uint16_t row_step = crc16_ccitt_zeros(1, row_bytes);
    return [=, &plan, &finish_header, check = CRC16_START, behind = std::uint16_t{1}](
               std::uint32_t row, std::uint8_t* scratch) mutable -> const std::uint8_t* {
        const std::uint64_t first = std::uint64_t{row} * row_bytes;  // the row's first byte
        const std::uint64_t last = first + row_bytes;
        // The payload's bytes in this row: [from, to) of the rectangle's bytes.
        const std::uint64_t from = std::max<std::uint64_t>(first, HEADER_SIZE);
        const std::uint64_t to = std::min(last, payload_end);
        if (from < to) {
            std::uint8_t* p = scratch + (from - first);
            const auto j = static_cast<std::uint32_t>(from - HEADER_SIZE);  // payload index
            const auto n = static_cast<std::uint32_t>(to - from);
            plan.copy_payload(j, n, p);
            // The rows come from the bottom up: the payload's check is joined from its end.
            if (finish_header) {
                const auto own = static_cast<std::uint16_t>(crc16_ccitt(p, n) ^ CRC16_START);
                check = static_cast<std::uint16_t>(crc16_ccitt_step(own, behind) ^ check);
                behind = crc16_ccitt_step(behind, n == row_bytes ? row_step : crc16_ccitt_zeros(1, n));
            }
            if (key != nullptr) {
                std::size_t k = j % period;
                for (std::uint32_t i = 0; i < n; ++i) {
                    p[i] = static_cast<std::uint8_t>(p[i] - static_cast<std::uint8_t>((*key)[k]));
                    if (++k == period) k = 0;
                }
            }
        }
        if (to < last) std::memset(scratch + (std::max(to, first) - first), 0xFF, last - std::max(to, first));
        if (first < HEADER_SIZE) {
            // The top row, the last asked for: the header, now that the payload's check is known.
            if (finish_header) finish_header(plan.header, check);
            plan.header.flags = normalise_flags(plan.header.flags);
            const auto header = encode_header(plan.header);
            std::memcpy(scratch, header.data(), HEADER_SIZE);
        }
        return scratch;
    };
}

}  // namespace

int write_image_bmp(OutputFile& out, RectanglePlan& plan, const std::string* key,
                    const std::function<void(ContainerHeader&, std::uint16_t)>& finish_header, std::string* why) {
    return write_bmp_rows(out, plan.header.width, plan.header.height, image_rows(plan, key, finish_header), why);
}

int write_image(OutputFile& out, const PictureEncoding& encoding, RectanglePlan& plan, const std::string* key,
                const std::function<void(ContainerHeader&, std::uint16_t)>& finish_header, std::string* why,
                std::vector<std::uint8_t>* buffer) {
    if (encoding.format == PictureFormat::BMP) return write_image_bmp(out, plan, key, finish_header, why);
    // Other formats store the top row first, and the header in it is known only once every
    // payload byte is checked: the rows are made into one buffer first.
    const std::uint32_t width = plan.header.width;
    const std::uint32_t height = plan.header.height;
    const std::size_t row_bytes = std::size_t{3} * width;
    std::vector<std::uint8_t> own;
    std::vector<std::uint8_t>& rgb = buffer != nullptr ? *buffer : own;
    std::vector<std::uint8_t> scratch;
    try {
        // Every byte is written anew: what the buffer held before does not matter.
        rgb.resize(row_bytes * height);
        scratch.resize(row_bytes + 16);
    } catch (const std::bad_alloc&) {
        if (why != nullptr) *why = "out of memory";
        return RESULT_DOES_NOT_FIT;
    }
    const BmpRowSource rows = image_rows(plan, key, finish_header);
    for (std::uint32_t row = height; row-- > 0;) {
        std::memcpy(rgb.data() + row * row_bytes, rows(row, scratch.data()), row_bytes);
    }
    return write_rgb_picture(out, encoding, width, height, rgb.data(), why);
}

int save_bmp(const RectangleRecord* record, const OutputFolder& folder, const std::string& name, std::string* why) {
    return save_record(record, folder, name, PictureEncoding{}, why);
}

}  // namespace kt
