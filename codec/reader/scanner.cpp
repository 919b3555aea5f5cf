#include "codec/reader/scanner.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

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

// The signature at `index` and its header, where they fit in the picture; the rectangle
// itself is not checked.
std::optional<RectanglePlace> signature_place(std::uint32_t index, const std::uint8_t* picture, std::uint32_t width,
                                              std::uint32_t height) {
    if (!scannable(picture, width, height)) return std::nullopt;
    const std::uint64_t row_size = row_bytes(width);
    if (std::uint64_t{index} + HEADER_SIZE > picture_bytes(width, height)) return std::nullopt;
    const std::uint8_t* at = picture + index;
    if (!signature_at(at)) return std::nullopt;
    RectanglePlace place;
    place.header = decode_header(at);
    place.index = index;
    place.row = static_cast<std::uint32_t>(index / row_size);
    place.column = static_cast<std::uint32_t>(index % row_size);
    return place;
}

// True when the rectangle reaches past the right edge or below the last row.
bool runs_past_edge(const RectanglePlace& place, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t x = place.column / BYTES_PER_PIXEL;
    return place.header.height > height - place.row || place.header.width > width - x;
}

}  // namespace

std::optional<RectanglePlace> locate_rectangle(std::uint32_t index, const std::uint8_t* picture, std::uint32_t width,
                                               std::uint32_t height) {
    std::optional<RectanglePlace> place = signature_place(index, picture, width, height);
    if (!place || runs_past_edge(*place, width, height)) return std::nullopt;
    const ContainerHeader& header = place->header;
    if (std::uint64_t{header.size} + header.data_offset > picture_bytes(header.width, header.height)) {
        return std::nullopt;
    }
    return place;
}

RectanglePtr copy_rectangle(const RectanglePlace& place, const std::uint8_t* picture, std::uint32_t width) {
    const ContainerHeader& header = place.header;
    const std::uint64_t rect_row_bytes = row_bytes(header.width);
    const std::uint64_t rect_bytes = picture_bytes(header.width, header.height);
    RectanglePtr record(new (std::nothrow) RectangleRecord);
    if (!record) return nullptr;
    try {
        record->data.resize(static_cast<std::size_t>(rect_bytes));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    record->header = header;
    record->column = place.column;
    record->row = place.row;
    if (rect_bytes == 0) return record;  // no width or no height: it holds no byte
    const std::uint64_t row_size = row_bytes(width);
    std::uint8_t* out = record->data.data();
    for (std::uint32_t r = 0; r < header.height; ++r) {
        std::memcpy(out, picture + (std::uint64_t{place.row} + r) * row_size + place.column, rect_row_bytes);
        out += rect_row_bytes;
    }
    return record;
}

namespace {

// The scan itself: tells `found` the place of every rectangle, in scan order.
template <typename Found>
void scan(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height, Found found) {
    if (!scannable(picture, width, height)) return;
    const std::uint32_t row_size = static_cast<std::uint32_t>(row_bytes(width));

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
                const std::optional<RectanglePlace> place = locate_rectangle(y * row_size + c, picture, width, height);
                if (!place) continue;
                found(*place);
                const ContainerHeader& h = place->header;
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
}

// What a found rectangle covers, for the search of cut signatures.
struct Covered {
    std::uint32_t row;
    std::uint32_t column;
    std::uint32_t width;
    std::uint32_t height;
};

PlaceList cut_signatures(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height,
                         std::vector<Covered> by_row) {
    PlaceList cut;
    if (!scannable(picture, width, height)) return cut;
    const std::uint32_t row_size = static_cast<std::uint32_t>(row_bytes(width));
    const std::uint64_t total = picture_bytes(width, height);

    // As the scan does, each row keeps the byte columns that found rectangles cover as sorted
    // spans, so that a signature is checked against the rectangles of its own row only: asking
    // every found rectangle about every signature grows with their square.
    std::erase_if(by_row, [](const Covered& p) { return p.width == 0 || p.height == 0; });
    std::stable_sort(by_row.begin(), by_row.end(), [](const Covered& a, const Covered& b) { return a.row < b.row; });
    std::size_t next = 0;
    std::vector<Cover> covers;
    std::vector<Span> spans;
    for (std::uint32_t y = 0; y < height; ++y) {
        bool changed = false;
        const auto ended = std::remove_if(covers.begin(), covers.end(), [y](const Cover& c) { return c.last_row < y; });
        if (ended != covers.end()) {
            covers.erase(ended, covers.end());
            changed = true;
        }
        for (; next < by_row.size() && by_row[next].row <= y; ++next) {
            const Covered& p = by_row[next];
            const std::uint64_t last_row = std::uint64_t{p.row} + p.height - 1;
            if (last_row < y) continue;
            const std::uint64_t end = p.column + row_bytes(p.width);
            covers.push_back(Cover{Span{p.column, static_cast<std::uint32_t>(std::min<std::uint64_t>(end, row_size))},
                                   static_cast<std::uint32_t>(std::min<std::uint64_t>(last_row, height - 1))});
            changed = true;
        }
        if (changed) merge_spans(covers, spans);

        std::size_t k = 0;
        for (std::uint32_t c = 0; c < row_size; c += BYTES_PER_PIXEL) {
            const std::uint64_t p = std::uint64_t{y} * row_size + c;
            if (p + HEADER_SIZE > total) break;
            if (picture[p] != SIGNATURE[0] || !signature_at(picture + p)) continue;
            while (k < spans.size() && spans[k].end <= c) ++k;
            if (k < spans.size() && spans[k].begin <= c) continue;  // inside a rectangle found
            const auto place = signature_place(static_cast<std::uint32_t>(p), picture, width, height);
            if (place && runs_past_edge(*place, width, height)) cut.push_back(*place);
        }
    }
    return cut;
}

}  // namespace

std::size_t scan_places(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height, PlaceList& found) {
    const std::size_t found_before = found.size();
    scan(picture, width, height, [&found](const RectanglePlace& place) { found.push_back(place); });
    return found.size() - found_before;
}

std::size_t scan_indices(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height,
                         std::vector<std::uint32_t>& found) {
    const std::size_t found_before = found.size();
    scan(picture, width, height, [&found](const RectanglePlace& place) { found.push_back(place.index); });
    return found.size() - found_before;
}

std::size_t scan_rectangles(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height, FoundList& found) {
    PlaceList places;
    scan_places(picture, width, height, places);
    std::size_t appended = 0;
    for (const RectanglePlace& place : places) {
        RectanglePtr record = copy_rectangle(place, picture, width);
        if (!record) continue;  // out of memory: that rectangle is not found
        found.push_back(std::move(record));
        ++appended;
    }
    return appended;
}

PlaceList find_cut_signatures(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height,
                              const PlaceList& found) {
    std::vector<Covered> covered;
    covered.reserve(found.size());
    for (const RectanglePlace& p : found) covered.push_back({p.row, p.column, p.header.width, p.header.height});
    return cut_signatures(picture, width, height, std::move(covered));
}

PlaceList find_cut_signatures(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height,
                              const std::vector<std::uint32_t>& found) {
    std::vector<Covered> covered;
    covered.reserve(found.size());
    for (const std::uint32_t index : found) {
        if (const auto p = locate_rectangle(index, picture, width, height)) {
            covered.push_back({p->row, p->column, p->header.width, p->header.height});
        }
    }
    return cut_signatures(picture, width, height, std::move(covered));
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
