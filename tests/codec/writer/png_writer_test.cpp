// The PNG writer read back by a strict reader of the test's own (zlib's inflate, every CRC and
// field checked) and by stb_image: the same pixels for every shape, stored or compressed as
// the rule says, and the format table that chooses PNG from a name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/picture_format.h"
#include "codec/png_file.h"
#include "core/output.h"
#include "core/results.h"
#include "tests/support/bytes.h"
#include "tests/support/decode.h"
#include "tests/support/png_check.h"
#include "tests/support/temp_dir.h"

namespace {

using kttest::Bytes;

// Pseudo-random bytes from a 32-bit linear congruential step, so the same seed always gives the
// same bytes; deflate finds nothing to shrink in them.
Bytes noise(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    std::uint32_t x = seed;
    for (auto& v : b) {
        // Unsigned arithmetic wraps modulo 2^32, and only the top byte is kept because the low
        // bits of such a generator repeat with short periods.
        x = x * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

// Text-like bytes: words from a small set, which deflate shrinks well.
Bytes words(std::size_t n, std::uint32_t seed) {
    // There are eight entries, so `x >> 29`, which is always 0..7, indexes within the set.
    static const char* const set[] = {"the ", "file ", "picture ", "rows ", "and ", "back\n", "of ", "bytes "};
    Bytes b;
    std::uint32_t x = seed;
    while (b.size() < n) {
        x = x * 1664525u + 1013904223u;
        const std::string w = set[x >> 29];
        b.insert(b.end(), w.begin(), w.end());
    }
    // The last word can run past n, so the buffer is cut back to exactly n bytes.
    b.resize(n);
    return b;
}

enum class Content { noise, words, noise_then_words };

Bytes content(Content c, std::size_t n) {
    switch (c) {
        case Content::noise:
            return noise(n, 7);
        case Content::words:
            return words(n, 7);
        case Content::noise_then_words: {
            // The first MiB and more of noise: the trial sees nothing to gain, whatever follows.
            Bytes b = noise(std::min<std::size_t>(n, (std::size_t{1} << 20) + 4096), 7);
            // A second seed keeps the words from starting in step with the noise.
            const Bytes rest = words(n - b.size(), 9);
            b.insert(b.end(), rest.begin(), rest.end());
            return b;
        }
    }
    // Reached only for a value outside the enum.
    return {};
}

// Each case is encoded, read back by the strict checker, and compared on size, pixels, which
// stream was chosen and how large the IDAT chunks are.
TEST(PngWriter, EveryShapeReadsBackExactly) {
    struct Case {
        std::uint32_t w, h;
        Content content;
        kt::PngCompression compression;
        bool stored;  // the stream the rule leads to
    } cases[] = {
        {1, 1, Content::noise, kt::PngCompression::TRY, true},
        {27, 5, Content::words, kt::PngCompression::TRY, false},  // 81 bytes a row, odd
        {27, 5, Content::words, kt::PngCompression::STORE, true},
        {30000, 1, Content::noise, kt::PngCompression::TRY, true},  // one row across two stored blocks
        {30000, 1, Content::words, kt::PngCompression::TRY, false},
        {1, 70000, Content::words, kt::PngCompression::STORE, true},  // four bytes a row
        {700, 700, Content::noise, kt::PngCompression::TRY, true},    // 1.4 MiB: several IDAT chunks
        {700, 700, Content::words, kt::PngCompression::TRY, false},
        {700, 700, Content::words, kt::PngCompression::STORE, true},
        {700, 700, Content::noise_then_words, kt::PngCompression::TRY, true},
    };
    for (const Case& c : cases) {
        // The loop runs many cases in one test, so the trace names the failing one.
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " content " +
                     std::to_string(static_cast<int>(c.content)) + (c.stored ? " stored" : " compressed"));
        // Three bytes a pixel: 27 x 5 gives 405 bytes, and 30000 x 1 gives 90,000.
        const Bytes rgb = content(c.content, std::size_t{3} * c.w * c.h);
        std::vector<std::uint8_t> file;
        ASSERT_EQ(kt::encode_rgb_png(file, c.w, c.h, rgb.data(), c.compression), kt::RESULT_OK);
        const kttest::CheckedPng png = kttest::check_png(file);
        // An empty fault means every CRC, chunk and field passed the checker.
        ASSERT_EQ(png.fault, "");
        EXPECT_EQ(png.width, c.w);
        EXPECT_EQ(png.height, c.h);
        EXPECT_TRUE(png.rgb == rgb) << "pixels differ";
        // TRY stores noise and compresses words, and STORE stores whatever the content is.
        EXPECT_EQ(png.stored, c.stored);
        // No single IDAT chunk may hold more than the writer's chunk size.
        EXPECT_LE(png.largest_idat, kt::PNG_IDAT_SIZE);
        // For 700 x 700 words, the 1,470,000 pixel bytes must become a file under 735,000 bytes;
        // the 405-byte case is skipped.
        if (!c.stored && rgb.size() > 10000) {  // past the chunks' own bytes
            EXPECT_LT(file.size(), rgb.size() / 2) << "words should shrink";
        }
    }
}

// The picture is written through the output folder and format table, then decoded by a second,
// independent decoder.
TEST(PngWriter, SavedPictureReadsInAnotherDecoder) {
    kttest::TempDir dir;
    kt::OutputFolder folder;
    ASSERT_EQ(kt::OutputFolder::open(dir.path().string(), folder), kt::RESULT_OK);
    // 31 x 9 pixels need 837 bytes.
    const Bytes rgb = words(3 * 31 * 9, 3);
    for (const bool store : {false, true}) {
        const std::string name = store ? "stored.png" : "packed.png";
        // The flag in `PictureEncoding` selects the stored stream, and REPLACE lets the same name
        // be written over.
        ASSERT_EQ(kt::save_rgb_picture(folder, name, kt::PictureEncoding{kt::PictureFormat::PNG, store}, 31, 9,
                                       rgb.data(), kt::Existing::REPLACE),
                  kt::RESULT_OK);
        const kttest::Decoded d = kttest::decode_picture((dir / name).string());
        EXPECT_EQ(d.width, 31);
        EXPECT_EQ(d.height, 9);
        EXPECT_TRUE(d.rgb == rgb) << name;
    }
}

TEST(PngWriter, RefusalsAndFailedWrites) {
    const Bytes rgb = noise(300, 1);
    int calls = 0;
    // The comma operator counts the call and then accepts every write.
    const kt::ByteSink counting = [&](const std::uint8_t*, std::size_t) { return ++calls, true; };
    std::string why;
    // A width of zero is refused.
    EXPECT_EQ(kt::encode_rgb_png(counting, 0, 5, rgb.data(), kt::PngCompression::TRY, &why), kt::RESULT_DOES_NOT_FIT);
    // A width of 0x80000000 is over the PNG limit of 2^31 - 1, so it is refused too.
    EXPECT_EQ(kt::encode_rgb_png(counting, 0x80000000u, 1, rgb.data(), kt::PngCompression::TRY, &why),
              kt::RESULT_DOES_NOT_FIT);
    EXPECT_EQ(calls, 0) << "nothing written before a refusal";
    EXPECT_NE(why, "");

    // The count is still 0 here, so this sink accepts two writes and fails the third, which the
    // encoder must report as a failed write.
    const kt::ByteSink full = [&](const std::uint8_t*, std::size_t) { return ++calls < 3; };
    EXPECT_EQ(kt::encode_rgb_png(full, 10, 10, rgb.data(), kt::PngCompression::TRY, &why), kt::RESULT_CANNOT_OPEN);
}

TEST(PictureFormats, NamesAndExtensions) {
    struct Case {
        const char* name;
        std::optional<kt::PictureFormat> format;
    } cases[] = {
        {"a.png", kt::PictureFormat::PNG},
        {"A.PNG", kt::PictureFormat::PNG},
        {"dir.bmp/x.Png", kt::PictureFormat::PNG},
        {"a.bmp", kt::PictureFormat::BMP},
        {"a.png.bmp", kt::PictureFormat::BMP},
        {".png", std::nullopt},  // a name that is only the extension names nothing
        {"png", std::nullopt},
        {"a.jpg", std::nullopt},
        {"", std::nullopt},
    };
    // The last dot of the final path part decides, without regard to case; a directory named like
    // a BMP and an earlier ".png" do not count.
    for (const Case& c : cases) EXPECT_EQ(kt::format_of_name(c.name), c.format) << c.name;
    // An output name with no known extension falls back to BMP.
    EXPECT_EQ(kt::format_for_output("pic.jpg"), kt::PictureFormat::BMP);
    EXPECT_EQ(kt::format_named("PNG"), kt::PictureFormat::PNG);
    EXPECT_EQ(kt::format_named("bmp"), kt::PictureFormat::BMP);
    EXPECT_EQ(kt::format_named("gif"), std::nullopt);
    EXPECT_STREQ(kt::format_extension(kt::PictureFormat::PNG), ".png");
    // The default format is simply the table's first entry.
    EXPECT_EQ(kt::picture_formats().front().format, kt::PictureFormat::BMP) << "the default comes first";
}

}  // namespace
