#include "codec/reader/scanner.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/picture_size.h"
#include "core/results.h"

namespace kt {
namespace {

// A picture smaller than MIN_SCAN_WIDTH x MIN_SCAN_HEIGHT holds nothing the scanner looks
// for, and one of more than MAX_PICTURE_BYTES is not scanned: byte indices are 32-bit.
bool scannable(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height) {
    return picture != nullptr && width >= MIN_SCAN_WIDTH && height >= MIN_SCAN_HEIGHT &&
           fits_picture_limit(width, height);
}

bool signature_at(const std::uint8_t* p) { return std::memcmp(p, SIGNATURE.data(), SIGNATURE.size()) == 0; }

// A run of byte columns [begin, end) of a row covered by rectangles already found.
struct Span {
    std::uint32_t begin;
    std::uint32_t end;
};

// A found rectangle that still covers rows to come.
struct Cover {
    Span columns;
    std::uint32_t last_row;
};

// The covered columns of a row as sorted, disjoint spans.
void merge_spans(const std::vector<Cover>& covers, std::vector<Span>& spans) {
    spans.clear();
    for (const Cover& c : covers) spans.push_back(c.columns);
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::size_t n = 0;
    for (const Span& s : spans) {
        if (n > 0 && s.begin <= spans[n - 1].end) {
            spans[n - 1].end = std::max(spans[n - 1].end, s.end);
        } else {
            spans[n++] = s;
        }
    }
    spans.resize(n);
}

}  // namespace

RectanglePtr read_rectangle(std::uint32_t index, const std::uint8_t* picture, std::uint32_t width,
                            std::uint32_t height) {
    if (!scannable(picture, width, height)) return nullptr;
    const std::uint64_t row_size = row_bytes(width);
    const std::uint64_t total = picture_bytes(width, height);
    if (std::uint64_t{index} + HEADER_SIZE > total) return nullptr;
    const std::uint8_t* at = picture + index;
    if (!signature_at(at)) return nullptr;

    const ContainerHeader header = decode_header(at);
    const std::uint32_t row = static_cast<std::uint32_t>(index / row_size);
    const std::uint32_t column = static_cast<std::uint32_t>(index % row_size);
    const std::uint32_t x = column / BYTES_PER_PIXEL;
    if (header.height > height - row || header.width > width - x) return nullptr;
    const std::uint64_t rect_row_bytes = row_bytes(header.width);
    const std::uint64_t rect_bytes = picture_bytes(header.width, header.height);
    if (std::uint64_t{header.size} + header.data_offset > rect_bytes) return nullptr;

    RectanglePtr record(new (std::nothrow) RectangleRecord);
    if (!record) return nullptr;
    try {
        record->data.resize(static_cast<std::size_t>(rect_bytes));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    record->header = header;
    record->column = column;
    record->row = row;
    if (rect_bytes == 0) return record;  // no width or no height: it holds no byte
    std::uint8_t* out = record->data.data();
    for (std::uint32_t r = 0; r < header.height; ++r) {
        std::memcpy(out, picture + (std::uint64_t{row} + r) * row_size + column, rect_row_bytes);
        out += rect_row_bytes;
    }
    return record;
}

int rectangle_contains(const RectangleRecord* record, std::uint32_t index, std::uint32_t width) {
    if (record == nullptr || width == 0) return 0;
    const std::uint64_t row_size = row_bytes(width);
    const std::uint64_t row = index / row_size;
    const std::uint64_t column = index % row_size;
    const ContainerHeader& h = record->header;
    const bool in_rows = row >= record->row && row < std::uint64_t{record->row} + h.height;
    const bool in_columns = column >= record->column && column < record->column + row_bytes(h.width);
    return in_rows && in_columns ? 1 : 0;
}

std::size_t scan_rectangles(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height, FoundList& found) {
    if (!scannable(picture, width, height)) return 0;
    const std::uint32_t row_size = static_cast<std::uint32_t>(row_bytes(width));
    const std::size_t found_before = found.size();

    // Instead of asking every found rectangle about every pixel, each row keeps the byte
    // columns that found rectangles cover as sorted spans and steps over them.
    std::vector<Cover> covers;
    std::vector<Span> spans;
    bool covers_changed = false;

    for (std::uint32_t y = 0; y < height; ++y) {
        const auto ended = std::remove_if(covers.begin(), covers.end(), [y](const Cover& c) { return c.last_row < y; });
        if (ended != covers.end()) {
            covers.erase(ended, covers.end());
            covers_changed = true;
        }
        if (covers_changed) {
            merge_spans(covers, spans);
            covers_changed = false;
        }

        const std::uint8_t* row = picture + std::uint64_t{y} * row_size;
        std::size_t k = 0;
        std::uint32_t c = 0;
        while (c < row_size) {
            while (k < spans.size() && spans[k].end <= c) ++k;
            if (k < spans.size() && spans[k].begin <= c) {
                c = spans[k].end;
                continue;
            }
            const std::uint32_t limit = k < spans.size() ? spans[k].begin : row_size;
            for (; c < limit; c += BYTES_PER_PIXEL) {
                // Cheap test of the signature's first three bytes before the full check.
                if (row[c] != 0xFF || row[c + 1] != 0x00 || row[c + 2] != 0xF8) continue;
                RectanglePtr record = read_rectangle(y * row_size + c, picture, width, height);
                if (!record) continue;
                const ContainerHeader& h = record->header;
                found.push_back(std::move(record));
                // A rectangle with no width or no height covers no byte: the scan goes on
                // right after its signature.
                if (h.width == 0 || h.height == 0) continue;
                const std::uint32_t end = c + static_cast<std::uint32_t>(row_bytes(h.width));
                if (h.height > 1) {
                    covers.push_back(Cover{Span{c, end}, y + h.height - 1});
                    covers_changed = true;
                }
                c = end;
                break;
            }
        }
    }
    return found.size() - found_before;
}

int disarm_signatures(std::uint8_t* picture, std::uint32_t width, std::uint32_t height) {
    if (picture == nullptr || width == 0 || height == 0) return RESULT_REFUSED;
    const std::uint64_t total = picture_bytes(width, height);
    int count = 0;
    for (std::uint64_t p = 0; p + SIGNATURE.size() < total; p += BYTES_PER_PIXEL) {
        if (picture[p] == SIGNATURE[0] && signature_at(picture + p)) {
            picture[p] = 0xFE;
            ++count;
        }
    }
    return count;
}

}  // namespace kt
