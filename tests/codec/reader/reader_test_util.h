#pragma once
// Helpers for the reader's tests: records made from header fields, white pictures to paste
// rectangles into, and captured standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codec/reader/extraction.h"
#include "codec/reader/scanner.h"
#include "core/container_header.h"
#include "core/results.h"

#include "tests/support/bytes.h"

namespace kttest {

// n bytes with distinct neighbours and no zero byte: 1, 2, ..., 251, 1, 2, ...
inline Bytes counting(std::size_t n, std::uint8_t start = 1) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(1 + (start - 1 + i) % 251);
    return b;
}

// What a rectangle record should hold, field by field. The header is written as given:
// nothing is normalised, so a test decides whether VERSION_1 is there.
struct RecordFields {
    std::string name = "file.bin";
    Bytes payload;
    std::uint16_t flags = kt::VERSION_1;
    std::uint32_t params = 0;
    std::uint32_t stub_added_size = 0;
    std::uint32_t width = 0;   // 0: the smallest width of at least 27 that holds everything
    std::uint32_t height = 0;  // 0: 2 or more as needed
    std::uint32_t data_offset = kt::HEADER_SIZE;
    std::int64_t size = -1;  // -1: the payload's length
};

inline kt::RectanglePtr make_record(const RecordFields& s) {
    const std::uint64_t need = std::uint64_t{s.data_offset} + s.payload.size();
    std::uint32_t w = s.width != 0 ? s.width : 27;
    std::uint32_t h = s.height != 0 ? s.height : 2;
    if (s.height == 0) {
        while (3ull * w * h < need) ++h;
    }
    auto r = std::make_unique<kt::RectangleRecord>();
    const std::uint32_t size =
        s.size >= 0 ? static_cast<std::uint32_t>(s.size) : static_cast<std::uint32_t>(s.payload.size());
    r->header = kt::build_header(size, s.flags, w, h, s.name.c_str(), s.stub_added_size, s.params, s.data_offset);
    r->data.assign(3ull * w * h, 0xFF);
    const auto bytes = kt::encode_header(r->header);
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), r->data.size()), r->data.begin());
    for (std::size_t i = 0; i < s.payload.size() && s.data_offset + i < r->data.size(); ++i) {
        r->data[s.data_offset + i] = s.payload[i];
    }
    return r;
}

// A white picture buffer in which rectangles are pasted at pixel positions.
struct Canvas {
    std::uint32_t width;
    std::uint32_t height;
    Bytes rgb;

    Canvas(std::uint32_t w, std::uint32_t h) : width(w), height(h), rgb(3ull * w * h, 0xFF) {}

    // Copies the record's rows with its top-left pixel at (x, y); clipped at the edges.
    void paste(const kt::RectangleRecord& r, std::uint32_t x, std::uint32_t y) {
        const std::uint32_t rw = r.header.width;
        for (std::uint32_t row = 0; row < r.header.height && y + row < height; ++row) {
            const std::uint32_t n = std::min(rw, width - x) * 3;
            std::memcpy(&rgb[(std::uint64_t{y + row} * width + x) * 3], &r.data[3ull * rw * row], n);
        }
    }

    // Writes raw bytes at a byte index.
    void put(std::uint64_t index, const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), rgb.begin() + index); }

    std::uint64_t index(std::uint32_t x, std::uint32_t y) const { return (std::uint64_t{y} * width + x) * 3; }
};

// Pictures held in memory, each handed out as a copy when asked for. It counts the loads and
// notes a picture asked for twice; the pictures listed in `unreadable` cannot be had, and a
// picture listed in `changes` is replaced by that one once it has been handed out (as a file
// replaced on disk while a run goes on).
class MemoryPictures : public kt::PictureSource {
  public:
    std::vector<Canvas> canvases;
    std::vector<std::size_t> unreadable;
    std::map<std::size_t, Canvas> changes;
    std::size_t loads = 0;
    bool loaded_again = false;
    std::vector<bool> loaded;

    MemoryPictures() = default;
    explicit MemoryPictures(const Canvas& one) : canvases{one} {}

    std::size_t count() const override { return canvases.size(); }
    int load(std::size_t index, kt::Picture& picture, std::string& why) override {
        ++loads;
        loaded.resize(canvases.size(), false);
        if (loaded[index]) loaded_again = true;
        loaded[index] = true;
        if (std::find(unreadable.begin(), unreadable.end(), index) != unreadable.end()) {
            why = "unreadable on purpose";
            return kt::RESULT_CANNOT_OPEN;
        }
        const Canvas& c = canvases[index];
        picture.width = c.width;
        picture.height = c.height;
        picture.rgb = c.rgb;
        if (const auto change = changes.find(index); change != changes.end()) canvases[index] = change->second;
        return kt::RESULT_OK;
    }
};

// The rectangle whose signature starts at byte `index`, copied, or nullptr: what a walk over
// every pixel start asks, for the tests that compare the scan with such a walk.
inline kt::RectanglePtr read_rectangle(std::uint32_t index, const std::uint8_t* picture, std::uint32_t width,
                                       std::uint32_t height) {
    const std::optional<kt::RectanglePlace> place = kt::locate_rectangle(index, picture, width, height);
    return place ? kt::copy_rectangle(*place, picture, width) : nullptr;
}

// 1 when byte `index` of a picture `width` pixels wide lies inside the record's rectangle,
// else 0 (also for a missing record).
inline int rectangle_contains(const kt::RectangleRecord* record, std::uint32_t index, std::uint32_t width) {
    if (record == nullptr || width == 0) return 0;
    const std::uint64_t row_size = 3ull * width;
    const std::uint64_t row = index / row_size;
    const std::uint64_t column = index % row_size;
    const kt::ContainerHeader& h = record->header;
    const bool in_rows = row >= record->row && row < std::uint64_t{record->row} + h.height;
    const bool in_columns = column >= record->column && column < record->column + 3ull * h.width;
    return in_rows && in_columns ? 1 : 0;
}

}  // namespace kttest
