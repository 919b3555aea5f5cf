#include <gtest/gtest.h>

#include <random>

#include "codec/reader/scanner.h"
#include "codec/writer/image_builder.h"
#include "core/results.h"
#include "tests/codec/reader/reader_test_util.h"
#include "tests/support/here.h"

namespace {

using namespace kt;
using kttest::Bytes;
using kttest::Canvas;
using kttest::capture_stdout;
using kttest::counting;
using kttest::make_record;
using kttest::read_rectangle;
using kttest::RecordFields;
using kttest::rectangle_contains;

FoundList scan(const Canvas& c) {
    FoundList found;
    scan_rectangles(c.rgb.data(), c.width, c.height, found);
    return found;
}

struct Where {
    std::uint32_t column, row;
    bool operator==(const Where&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Where& w) { return os << "(" << w.column << ";" << w.row << ")"; }

std::vector<Where> places(const FoundList& found) {
    std::vector<Where> out;
    for (const auto& r : found) out.push_back({r->column, r->row});
    return out;
}

// The scan as a plain walk over every pixel start, asking every found record in turn.
FoundList reference_scan(const Canvas& c) {
    FoundList found;
    for (std::uint32_t q = 0; q < c.rgb.size(); q += 3) {
        bool inside = false;
        for (const auto& r : found) {
            if (rectangle_contains(r.get(), q, c.width)) {
                inside = true;
                break;
            }
        }
        if (inside || c.rgb[q] != 0xFF) continue;
        if (RectanglePtr r = read_rectangle(q, c.rgb.data(), c.width, c.height)) found.push_back(std::move(r));
    }
    return found;
}

TEST(Scanner, FindsTheBuildersRectangleWholeAtTheOrigin) {
    RectanglePtr built;
    capture_stdout([&] {
        const Bytes data = counting(1000);
        built = build_image("origin.bin", data.data(), 1000, 4096, 4096, 0, kttest::out());
    });
    ASSERT_TRUE(built);
    ASSERT_GE(built->header.width, 31u);
    Canvas c(built->header.width, built->header.height);
    c.rgb = built->data;
    const FoundList found = scan(c);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->header, built->header);
    EXPECT_EQ(found[0]->data, built->data);
    EXPECT_EQ(places(found), (std::vector<Where>{{0, 0}}));
}

TEST(Scanner, SmallestRectangleIsFoundOnlyInAPictureOfAtLeast31x3) {
    const RectanglePtr r = make_record({.payload = {0x42}});
    ASSERT_EQ(r->header.width, 27u);
    ASSERT_EQ(r->header.height, 2u);

    Canvas alone(27, 2);
    alone.paste(*r, 0, 0);
    EXPECT_TRUE(scan(alone).empty());

    struct Case {
        std::uint32_t w, h;
        std::size_t found;
    } cases[] = {{31, 3, 1}, {30, 3, 0}, {31, 2, 0}, {40, 9, 1}};
    for (const Case& k : cases) {
        Canvas c(k.w, k.h);
        c.paste(*r, 0, 0);
        const FoundList found = scan(c);
        EXPECT_EQ(found.size(), k.found) << k.w << "x" << k.h;
        if (!found.empty()) {
            EXPECT_EQ(found[0]->data, r->data);
        }
    }
}

TEST(Scanner, ReportsColumnInBytesAndRowInScanOrder) {
    const RectanglePtr a = make_record({.name = "a", .payload = counting(40)});                // 27 x 2
    const RectanglePtr b = make_record({.name = "b", .payload = counting(200), .width = 30});  // 30 x 4
    Canvas c(100, 20);
    c.paste(*b, 60, 3);  // found second: its row comes first, but the scan goes row by row
    c.paste(*a, 0, 5);   // first pixel of row 5
    c.paste(*a, 27, 5);  // right after the previous one's last pixel
    c.paste(*b, 1, 12);  // an odd pixel column
    const FoundList found = scan(c);
    EXPECT_EQ(places(found), (std::vector<Where>{{180, 3}, {0, 5}, {81, 5}, {3, 12}}));
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[1]->data, a->data);
    EXPECT_EQ(found[3]->data, b->data);
}

TEST(Scanner, SignaturesInsideAFoundRectangleAreNeverExamined) {
    // The outer rectangle's payload holds a whole valid header at a pixel start of the
    // picture, and another one sits in the fill of its last row.
    const RectanglePtr inner = make_record({.name = "inner", .payload = {1, 2, 3}});
    Bytes payload = counting(400);
    const auto inner_header = encode_header(inner->header);
    std::copy(inner_header.begin(), inner_header.end(), payload.begin() + 100);  // byte 180: a pixel start
    const RectanglePtr outer = make_record({.name = "outer", .payload = payload, .width = 40, .height = 6});

    Canvas c(60, 12);
    c.paste(*outer, 3, 2);
    c.paste(*inner, 3 + 13, 2 + 5);  // overwrites part of the outer one's last row
    c.paste(*inner, 3, 8);           // the row right below: outside, found
    const FoundList found = scan(c);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(kttest::Bytes(found[0]->header.name.begin(), found[0]->header.name.begin() + 5), kttest::text("outer"));
    EXPECT_EQ(places(found), (std::vector<Where>{{9, 2}, {9, 8}}));
}

TEST(Scanner, RefusedHeadersYieldNothingAndTheScanGoesOn) {
    const Bytes small = counting(30);
    struct Case {
        const char* what;
        RecordFields fields;
        std::uint32_t x;
    } cases[] = {
        {"width past the right edge", {.payload = small, .width = 35}, 50},
        {"height below the last row", {.payload = small, .height = 8}, 0},
        {"size beyond the rectangle", {.payload = small, .size = 3 * 27 * 2 - 80 + 1}, 0},
        {"size and offset wrap around", {.payload = small, .data_offset = 0x20, .size = 0xFFFFFFF0}, 0},
        {"offset beyond the rectangle", {.payload = small, .height = 2, .data_offset = 150}, 0},
    };
    const RectanglePtr good = make_record({.name = "good", .payload = {7}});
    for (const auto& k : cases) {
        const RectanglePtr bad = make_record(k.fields);
        Canvas c(80, 8);
        c.paste(*bad, k.x, 1);
        c.paste(*good, 30, 3);  // a later pixel, outside what the bad one claims
        const FoundList found = scan(c);
        EXPECT_EQ(places(found), (std::vector<Where>{{90, 3}})) << k.what;
    }
}

TEST(Scanner, RectangleReachingTheLastColumnAndRowIsFound) {
    const RectanglePtr r = make_record({.payload = counting(100), .width = 30, .height = 3});
    Canvas c(50, 6);
    c.paste(*r, 20, 3);  // pixels 20 to 49, rows 3 to 5: the picture's edges
    const FoundList found = scan(c);
    ASSERT_EQ(places(found), (std::vector<Where>{{60, 3}}));
    EXPECT_EQ(found[0]->data, r->data);
}

TEST(Scanner, SignatureOffPixelStartOrInTheLastEightyBytesIsNotFound) {
    const RectanglePtr r = make_record({.payload = {9}});
    const auto header = encode_header(r->header);
    const Bytes bytes(header.begin(), header.end());
    Canvas shifted(40, 4);
    shifted.put(1, bytes);  // byte 1: not a pixel start
    EXPECT_TRUE(scan(shifted).empty());

    // A 31 x 3 picture holds 279 bytes; a signature at 201 leaves 78 bytes for the header.
    Canvas tail(31, 3);
    tail.put(201, Bytes(header.begin(), header.begin() + 78));
    EXPECT_TRUE(scan(tail).empty());
    EXPECT_FALSE(read_rectangle(201, tail.rgb.data(), 31, 3));
}

TEST(Scanner, OverlappingRectanglesAreBothFound) {
    // Neither signature lies inside the other rectangle, although the rectangles overlap.
    const RectanglePtr wide = make_record({.name = "wide", .payload = counting(300), .width = 40, .height = 5});
    const RectanglePtr low = make_record({.name = "low", .payload = counting(100), .width = 30, .height = 4});
    Canvas c(80, 10);
    c.paste(*wide, 30, 0);
    c.paste(*low, 0, 2);  // reaches into the wide one's columns on rows 2 to 4
    EXPECT_EQ(places(scan(c)), (std::vector<Where>{{90, 0}, {0, 2}}));
}

TEST(Scanner, RectangleWithoutWidthOrHeightHoldsNothingAndCoversNothing) {
    const RectanglePtr empty = make_record({.name = "empty", .payload = {}, .width = 27, .height = 2});
    auto header = encode_header(empty->header);
    store_u32le(header.data() + HEADER_WIDTH_AT, 0);        // width 0
    store_u32le(header.data() + HEADER_DATA_OFFSET_AT, 0);  // data offset 0
    const RectanglePtr next = make_record({.name = "next", .payload = {5}});
    Canvas c(80, 4);
    c.put(c.index(0, 1), Bytes(header.begin(), header.end()));
    c.paste(*next, 27, 1);  // starts inside the zero-width one's header bytes
    const FoundList found = scan(c);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_TRUE(found[0]->data.empty());
    EXPECT_EQ(places(found), (std::vector<Where>{{0, 1}, {81, 1}}));
}

TEST(Scanner, FindsHundredsOfRectanglesWithoutACap) {
    const RectanglePtr r = make_record({.payload = counting(20)});
    Canvas c(28 * 20, 3 * 20);  // 400 rectangles, one pixel apart across, one row apart down
    for (std::uint32_t i = 0; i < 20; ++i) {
        for (std::uint32_t j = 0; j < 20; ++j) c.paste(*r, 28 * j, 3 * i);
    }
    const FoundList found = scan(c);
    ASSERT_EQ(found.size(), 400u);
    EXPECT_EQ(places(found)[399], (Where{3 * 28 * 19, 57}));
}

// A picture of random rectangles: nested, overlapping, side by side, cut at the edges, and
// bogus ones with any width, height or size.
Canvas random_canvas(std::mt19937& rng) {
    auto pick = [&](std::uint32_t lo, std::uint32_t hi) {
        return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng);
    };
    Canvas c(pick(31, 140), pick(3, 60));
    const int count = static_cast<int>(pick(1, 40));
    for (int i = 0; i < count; ++i) {
        RecordFields s{.payload = counting(pick(0, 200))};
        s.name += std::to_string(i);
        s.width = pick(27, 60);
        RectanglePtr r = make_record(s);
        auto header = encode_header(r->header);
        switch (pick(0, 5)) {
            case 0:
                store_u32le(header.data() + HEADER_WIDTH_AT, pick(0, 200));
                break;  // any width
            case 1:
                store_u32le(header.data() + HEADER_HEIGHT_AT, pick(0, 70));
                break;  // any height
            case 2:
                store_u32le(header.data() + HEADER_SIZE_AT, pick(0, 6000));
                break;  // any size
            default:
                break;
        }
        const std::uint32_t x = pick(0, c.width - 1);
        const std::uint32_t y = pick(0, c.height - 1);
        std::copy(header.begin(), header.end(), r->data.begin());
        c.paste(*r, x, y);
    }
    return c;
}

// The stepping over covered columns must find exactly what the pixel-by-pixel walk finds,
// whatever the mix of nested, overlapping, bogus and side-by-side rectangles.
TEST(Scanner, SameFoundListAsThePixelByPixelWalk) {
    std::mt19937 rng(20261212);
    for (int round = 0; round < 150; ++round) {
        const Canvas c = random_canvas(rng);
        const FoundList expected = reference_scan(c);
        const FoundList found = scan(c);
        ASSERT_EQ(places(found), places(expected)) << "round " << round;
        for (std::size_t i = 0; i < found.size(); ++i) {
            ASSERT_EQ(found[i]->data, expected[i]->data) << "round " << round << " record " << i;
        }
    }
}

// The signatures cut off at the edge are those a plain walk finds asking every found rectangle
// whether it covers them.
TEST(Scanner, CutSignaturesAreTheOnesThePlainWalkFinds) {
    std::mt19937 rng(20260101);
    std::size_t cut_seen = 0;
    for (int round = 0; round < 300; ++round) {
        const Canvas c = random_canvas(rng);
        PlaceList found;
        scan_places(c.rgb.data(), c.width, c.height, found);
        std::vector<std::uint32_t> expected;
        const std::uint64_t row_size = 3ull * c.width;
        for (std::uint64_t q = 0; q + HEADER_SIZE <= c.rgb.size(); q += 3) {
            if (!std::equal(SIGNATURE.begin(), SIGNATURE.end(), c.rgb.begin() + static_cast<std::ptrdiff_t>(q))) {
                continue;
            }
            const std::uint64_t row = q / row_size, column = q % row_size;
            const bool inside = std::any_of(found.begin(), found.end(), [&](const RectanglePlace& p) {
                return row >= p.row && row < std::uint64_t{p.row} + p.header.height && column >= p.column &&
                       column < p.column + 3ull * p.header.width;
            });
            const ContainerHeader h = decode_header(&c.rgb[q]);
            const bool past_edge = h.height > c.height - row || h.width > c.width - column / 3;
            if (!inside && past_edge) expected.push_back(static_cast<std::uint32_t>(q));
        }
        std::vector<std::uint32_t> cut;
        for (const RectanglePlace& p : find_cut_signatures(c.rgb.data(), c.width, c.height, found)) {
            cut.push_back(p.index);
        }
        ASSERT_EQ(cut, expected) << "round " << round;
        cut_seen += cut.size();
    }
    EXPECT_GT(cut_seen, 100u) << "the pictures hold cut rectangles";
}

TEST(Scanner, RectangleContainsExactlyTheBytesItCovers) {
    const RectanglePtr r = make_record({.payload = {1}, .width = 27, .height = 2});
    r->column = 9;  // pixel 3
    r->row = 1;
    const std::uint32_t w = 40;  // 120 bytes a row
    struct Case {
        std::uint32_t index;
        int inside;
    } cases[] = {
        {120 + 9, 1},       // top-left byte
        {120 + 9 + 80, 1},  // last byte of the top row
        {120 + 9 + 81, 0},  // first byte right of it
        {120 + 8, 0},       // byte left of it
        {240 + 9 + 80, 1},  // bottom-right byte
        {360 + 9, 0},       // row below
        {9, 0},             // row above
    };
    for (const Case& k : cases) EXPECT_EQ(rectangle_contains(r.get(), k.index, w), k.inside) << k.index;
    EXPECT_EQ(rectangle_contains(nullptr, 0, w), 0);
}

TEST(Scanner, DisarmingTurnsEverySignatureOff) {
    const RectanglePtr inner = make_record({.name = "inner", .payload = {1, 2}});
    Bytes payload = counting(300);
    const auto inner_header = encode_header(inner->header);
    std::copy(inner_header.begin(), inner_header.end(), payload.begin() + 100);  // nested, at a pixel start
    const RectanglePtr outer = make_record({.payload = payload, .width = 30});
    Canvas c(70, 12);
    c.paste(*outer, 0, 0);
    c.paste(*inner, 35, 7);
    Canvas before = c;

    EXPECT_EQ(disarm_signatures(c.rgb.data(), c.width, c.height), 3);
    EXPECT_TRUE(scan(c).empty());
    // Only the first byte of each signature changed, to 0xFE.
    std::vector<std::uint64_t> changed;
    for (std::uint64_t i = 0; i < c.rgb.size(); ++i) {
        if (c.rgb[i] != before.rgb[i]) {
            changed.push_back(i);
            EXPECT_EQ(c.rgb[i], 0xFE);
        }
    }
    EXPECT_EQ(changed, (std::vector<std::uint64_t>{0, c.index(0, 2), c.index(35, 7)}));  // byte 180 of a 90-byte row
    EXPECT_EQ(disarm_signatures(c.rgb.data(), c.width, c.height), 0);
}

TEST(Scanner, DisarmingRefusesMissingBuffersAndLeavesTinyOnesAlone) {
    Bytes tiny(SIGNATURE.begin(), SIGNATURE.end());  // 9 bytes: 3 x 3 x 1
    EXPECT_EQ(disarm_signatures(tiny.data(), 3, 1), 0);
    EXPECT_EQ(tiny, Bytes(SIGNATURE.begin(), SIGNATURE.end()));
    EXPECT_EQ(disarm_signatures(nullptr, 31, 3), kt::RESULT_REFUSED);
    EXPECT_EQ(disarm_signatures(tiny.data(), 0, 3), kt::RESULT_REFUSED);
    EXPECT_EQ(disarm_signatures(tiny.data(), 3, 0), kt::RESULT_REFUSED);
}

}  // namespace
