// A picture through the scanner and the extraction driver.
//
// Input layout:
//   byte 0    picture width - 31, so 31 to 286 pixels
//   byte 1    bit 0: the second extraction uses the home key as its password, else "secret"
//   rest      the picture's bytes (red, green, blue, top row first); the last row is completed
//             with white and the picture has at least 3 rows
//
// Beside crashes it checks that the scanner finds exactly what the plain pixel-by-pixel walk
// finds, that disarming leaves nothing to find, and that extraction never makes anything but
// plain files in its directory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codec/reader/extraction.h"
#include "codec/reader/scanner.h"
#include "core/cipher.h"
#include "fuzz_scratch.h"
#include "tests/codec/reader/reader_test_util.h"

namespace {

constexpr std::uint32_t MIN_WIDTH = 31;
constexpr std::uint32_t MIN_HEIGHT = 3;

[[noreturn]] void mismatch(const char* what) {
    std::fprintf(stderr, "picture_fuzz: %s\n", what);
    std::abort();
}

// Every pixel start not covered by a rectangle found before it is asked for a signature.
kt::FoundList walk_every_pixel(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height) {
    kt::FoundList found;
    const std::uint32_t total = 3 * width * height;
    for (std::uint32_t q = 0; q < total; q += 3) {
        bool covered = false;
        for (const kt::RectanglePtr& r : found) {
            if (kttest::rectangle_contains(r.get(), q, width)) {
                covered = true;
                break;
            }
        }
        if (covered) continue;
        if (kt::RectanglePtr r = kttest::read_rectangle(q, picture, width, height)) found.push_back(std::move(r));
    }
    return found;
}

void check_scan(const std::vector<std::uint8_t>& picture, std::uint32_t width, std::uint32_t height) {
    kt::FoundList fast;
    const std::size_t n = kt::scan_rectangles(picture.data(), width, height, fast);
    if (n != fast.size()) mismatch("scan_rectangles count differs from the list it filled");
    const kt::FoundList slow = walk_every_pixel(picture.data(), width, height);
    if (fast.size() != slow.size()) mismatch("scan_rectangles and the pixel walk found different counts");
    for (std::size_t i = 0; i < fast.size(); ++i) {
        const kt::RectangleRecord& a = *fast[i];
        const kt::RectangleRecord& b = *slow[i];
        if (a.column != b.column || a.row != b.row || !(a.header == b.header) || a.data != b.data) {
            mismatch("scan_rectangles and the pixel walk found different rectangles");
        }
    }

    std::vector<std::uint8_t> disarmed = picture;
    if (kt::disarm_signatures(disarmed.data(), width, height) < 0) mismatch("disarm refused a valid picture");
    kt::FoundList after;
    if (kt::scan_rectangles(disarmed.data(), width, height, after) != 0) mismatch("found a rectangle after disarming");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    ktfuzz::setup(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t width = MIN_WIDTH + data[0];
    const bool home_password = (data[1] & 1) != 0;
    const std::size_t bytes = size - 2;
    const std::size_t row_bytes = 3u * width;
    const auto height =
        static_cast<std::uint32_t>(std::max<std::size_t>(MIN_HEIGHT, (bytes + row_bytes - 1) / row_bytes));
    std::vector<std::uint8_t> picture(row_bytes * height, 0xFF);
    std::copy(data + 2, data + size, picture.begin());

    check_scan(picture, width, height);

    ktfuzz::InScratch in_scratch;
    const kt::RestoreOptions options = in_scratch.options();
    kttest::Canvas canvas(width, height);
    canvas.rgb = picture;
    kttest::MemoryPictures one(canvas);
    kt::extract_pictures(one, nullptr, options);
    ktfuzz::empty_scratch();
    kt::extract_pictures(one, home_password ? kt::home_key() : "secret", options);
    // Leaving the scratch directory checks and removes what was written.
    std::fflush(stdout);
    return 0;
}
