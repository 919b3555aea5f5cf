#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include "codec/bmp_file.h"
#include "codec/reader/picture.h"
#include "codec/reader/scanner.h"
#include "codec/writer/image_builder.h"
#include "core/results.h"
#include "tests/codec/reader/reader_test_util.h"
#include "tests/support/decode.h"
#include "tests/support/here.h"
#include "tests/support/pictures.h"
#include "tests/support/saving.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kt;
using kttest::Bytes;
using kttest::counting;
using kttest::gradient;
using kttest::make_record;
using kttest::text;

// A minimal PNG writer: 8-bit RGB or RGBA, zlib stored blocks, filter 0 on every row.
std::uint32_t crc32(const Bytes& b, std::size_t from) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = from; i < b.size(); ++i) {
        c ^= b[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}
void put_u32be(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
void chunk(Bytes& png, const char* type, const Bytes& data) {
    put_u32be(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put_u32be(png, crc32(png, start));
}
Bytes encode_png(const Picture& p, bool alpha) {
    Bytes raw;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        raw.push_back(0);
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t* px = &p.rgb[(std::size_t{y} * p.width + x) * 3];
            raw.insert(raw.end(), px, px + 3);
            if (alpha) raw.push_back(0x80);
        }
    }
    Bytes z = {0x78, 0x01};
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
    }
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    put_u32be(z, (b << 16) | a);
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_u32be(ihdr, p.width);
    put_u32be(ihdr, p.height);
    ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(alpha ? 6 : 2), 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

// The 54-byte header of a 24-bit BMP, with no pixels after it.
Bytes bmp_header(std::uint32_t w, std::uint32_t h) {
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    store_u32le(&b[kt::BMP_FILE_SIZE_AT], 54);  // file size (as claimed)
    store_u32le(&b[kt::BMP_PIXELS_AT_AT], 54);  // pixel data offset
    store_u32le(&b[kt::BMP_INFO_SIZE_AT], 40);  // info header size
    store_u32le(&b[kt::BMP_WIDTH_AT], w);
    store_u32le(&b[kt::BMP_HEIGHT_AT], h);
    store_u16le(&b[kt::BMP_PLANES_AT], 1);  // planes
    store_u16le(&b[kt::BMP_BITS_AT], 24);   // bits a pixel
    return b;
}

class Pictures : public ::testing::Test {
  protected:
    kttest::TempDir dir;
    std::string path(const std::string& name) const { return (dir / name).string(); }
};

TEST_F(Pictures, SavedRectangleLoadsBackByteForByte) {
    // 27 pixels a row is 81 bytes: the BMP pads every row to 84.
    for (std::uint32_t size : {1u, 83u, 1000u}) {
        RectanglePtr r;
        kttest::capture_stdout([&] {
            const Bytes data = counting(size);
            r = build_image("f", data.data(), size, 4096, 4096, 0, kttest::out());
        });
        ASSERT_TRUE(r);
        ASSERT_EQ(kttest::save_bmp(r.get(), path("r.bmp")), kt::RESULT_OK);
        Picture loaded;
        ASSERT_EQ(load_picture(path("r.bmp").c_str(), loaded), kt::RESULT_OK);
        EXPECT_EQ(loaded.width, r->header.width);
        EXPECT_EQ(loaded.height, r->header.height);
        EXPECT_EQ(loaded.rgb, r->data) << size;
        const kttest::Decoded independent = kttest::decode_picture(path("r.bmp"));
        EXPECT_EQ(independent.rgb, r->data) << size;
    }
}

// A BMP of the picture with the given header size, bits a pixel, row order and gap before
// the pixels: the layouts other programs write.
Bytes encode_bmp(const Picture& p, std::uint32_t info_size, std::uint32_t bits, bool top_down, std::uint32_t gap) {
    const std::uint32_t row = (p.width * bits / 8 + 3) / 4 * 4;
    const std::uint32_t pixels_at = static_cast<std::uint32_t>(kt::BMP_FILE_HEADER_SIZE) + info_size + gap;
    Bytes b(pixels_at + row * p.height, 0);
    b[0] = 'B';
    b[1] = 'M';
    store_u32le(&b[kt::BMP_FILE_SIZE_AT], static_cast<std::uint32_t>(b.size()));
    store_u32le(&b[kt::BMP_PIXELS_AT_AT], pixels_at);
    store_u32le(&b[kt::BMP_INFO_SIZE_AT], info_size);
    store_u32le(&b[kt::BMP_WIDTH_AT], p.width);
    store_u32le(&b[kt::BMP_HEIGHT_AT],
                top_down ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(p.height)) : p.height);
    store_u16le(&b[kt::BMP_PLANES_AT], 1);
    store_u16le(&b[kt::BMP_BITS_AT], static_cast<std::uint16_t>(bits));
    for (std::uint32_t y = 0; y < p.height; ++y) {
        std::uint8_t* out = &b[pixels_at + row * (top_down ? y : p.height - 1 - y)];
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t* px = &p.rgb[(std::size_t{y} * p.width + x) * 3];
            *out++ = px[2];
            *out++ = px[1];
            *out++ = px[0];
            if (bits == 32) *out++ = 0xFF;
        }
    }
    return b;
}

TEST_F(Pictures, ReadsTheBmpLayoutsOtherProgramsWrite) {
    const Picture p = gradient(7, 5);  // 21 bytes a row: padded to 24
    struct Case {
        const char* what;
        std::uint32_t info_size, bits;
        bool top_down;
        std::uint32_t gap;
        bool independent;  // the test decoder reads it too
    } cases[] = {
        {"bottom-up", 40, 24, false, 0, true},
        {"top-down", 40, 24, true, 0, true},
        {"version 5 header", 124, 24, false, 0, true},
        {"gap before the pixels", 40, 24, false, 10, false},  // legal, but the test decoder refuses it
        {"32 bits a pixel", 40, 32, false, 0, true},
    };
    for (const auto& k : cases) {
        kttest::write_file(dir / "l.bmp", encode_bmp(p, k.info_size, k.bits, k.top_down, k.gap));
        Picture loaded;
        ASSERT_EQ(load_picture(path("l.bmp").c_str(), loaded), kt::RESULT_OK) << k.what;
        EXPECT_EQ(loaded.width, 7u) << k.what;
        EXPECT_EQ(loaded.height, 5u) << k.what;
        EXPECT_EQ(loaded.rgb, p.rgb) << k.what;
        if (k.independent) {
            EXPECT_EQ(loaded.rgb, kttest::decode_picture(path("l.bmp")).rgb) << k.what;
        }
    }
}

TEST_F(Pictures, SavePictureWritesWhatTheDecoderReads) {
    const Picture p = gradient(33, 7);
    ASSERT_EQ(kttest::save_picture(p, path("g.bmp")), kt::RESULT_OK);
    const kttest::Decoded d = kttest::decode_picture(path("g.bmp"));
    EXPECT_EQ(d.width, 33);
    EXPECT_EQ(d.height, 7);
    EXPECT_EQ(d.rgb, p.rgb);
    Picture loaded;
    ASSERT_EQ(load_picture(path("g.bmp").c_str(), loaded), kt::RESULT_OK);
    EXPECT_EQ(loaded.rgb, p.rgb);
    EXPECT_EQ(kttest::save_picture(Picture{}, path("e.bmp")), kt::RESULT_MISSING);
}

TEST_F(Pictures, DecodesPngWithOrWithoutAlpha) {
    const Picture p = gradient(29, 5);
    for (bool alpha : {false, true}) {
        const Bytes png = encode_png(p, alpha);
        Picture decoded;
        ASSERT_EQ(decode_picture(png.data(), png.size(), decoded), kt::RESULT_OK) << alpha;
        EXPECT_EQ(decoded.width, 29u);
        EXPECT_EQ(decoded.height, 5u);
        EXPECT_EQ(decoded.rgb, p.rgb) << alpha;
    }
}

TEST_F(Pictures, RefusesWhatIsNotAWholePicture) {
    const Picture p = gradient(31, 4);
    ASSERT_EQ(kttest::save_picture(p, path("whole.bmp")), kt::RESULT_OK);
    const Bytes whole = kttest::read_file(dir / "whole.bmp");
    const Bytes png = encode_png(p, false);
    Bytes huge_png = encode_png(gradient(1, 1), false);
    huge_png[16] = 0;
    huge_png[17] = 0;
    huge_png[18] = 0x75;
    huge_png[19] = 0x30;  // width 30000
    huge_png[20] = 0;
    huge_png[21] = 0;
    huge_png[22] = 0x75;
    huge_png[23] = 0x30;  // height 30000

    Bytes odd_compression = bmp_header(20000, 20000);
    store_u32le(&odd_compression[30], 6);  // a compression stb_image reads as none

    // 26 bytes in all: a 12-byte core header claiming 65282 x 6911 pixels, 8 bits each,
    // which stb_image would fill with zeros (1.3 GB) for want of rows.
    const Bytes short_core = {
        0x42, 0x4D, 0x96, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // "BM", file size, reserved
        0x46, 0x00, 0x00, 0x00,                                      // pixels at 70
        0x0C, 0x00, 0x00, 0x00,                                      // core header, 12 bytes
        0x02, 0xFF, 0xFF, 0x1A,                                      // width 65282, height 6911
        0x01, 0x00, 0x08, 0x00,                                      // 1 plane, 8 bits
    };

    struct Case {
        const char* what;
        Bytes bytes;
        int result;
    } cases[] = {
        {"a header claiming 20000 x 20000 pixels with an odd compression", odd_compression, kt::RESULT_DOES_NOT_FIT},
        {"text", text("not a picture at all"), kt::RESULT_DOES_NOT_FIT},
        {"rows missing", Bytes(whole.begin(), whole.end() - 2 * 96), kt::RESULT_DOES_NOT_FIT},
        {"a header claiming 20000 x 20000 pixels", bmp_header(20000, 20000), kt::RESULT_DOES_NOT_FIT},
        {"more than 4 GiB of pixels", bmp_header(40000, 40000), kt::RESULT_DOES_NOT_FIT},
        {"a PNG claiming 30000 x 30000 pixels", huge_png, kt::RESULT_DOES_NOT_FIT},
        {"a PNG cut short", Bytes(png.begin(), png.begin() + 60), kt::RESULT_DOES_NOT_FIT},
        {"a core header with no room for rows", short_core, kt::RESULT_DOES_NOT_FIT},
    };
    for (const auto& k : cases) {
        Picture out;
        std::string why;
        EXPECT_EQ(decode_picture(k.bytes.data(), k.bytes.size(), out, &why), k.result) << k.what;
        EXPECT_FALSE(why.empty()) << k.what;
        EXPECT_TRUE(out.rgb.empty()) << k.what;
        // From a file, the same answer.
        kttest::write_file(dir / "case.bmp", k.bytes);
        why.clear();
        EXPECT_EQ(load_picture(path("case.bmp").c_str(), out, &why), k.result) << k.what;
        EXPECT_FALSE(why.empty()) << k.what;
        EXPECT_TRUE(out.rgb.empty()) << k.what;
    }
    Picture out;
    EXPECT_EQ(decode_picture(nullptr, 0, out), kt::RESULT_MISSING);
    EXPECT_EQ(load_picture(path("absent.bmp").c_str(), out), kt::RESULT_CANNOT_OPEN);
    kttest::write_file(dir / "empty.bmp", {});
    EXPECT_EQ(load_picture(path("empty.bmp").c_str(), out), kt::RESULT_DOES_NOT_FIT);
}

// A pipe or a device has no length to check first: a picture through one is read as far as
// its headers reach, and anything that does not open like a picture is refused at its first
// bytes, however much follows.
TEST_F(Pictures, ThroughAPipeAPictureLoadsAndWhatIsNoPictureIsRefusedAtOnce) {
    std::signal(SIGPIPE, SIG_IGN);  // the reader may stop before the writer is done
    const Picture p = gradient(31, 4);
    ASSERT_EQ(kttest::save_picture(p, path("whole.bmp")), kt::RESULT_OK);
    const Bytes bmp = kttest::read_file(dir / "whole.bmp");
    const Bytes junk(4u << 20, 0);
    Bytes endless_header = bmp_header(0x7FFFFFFF, 0x7FFFFFFF);
    struct Case {
        const char* what;
        Bytes bytes;
        int result;
        const char* why;
    } cases[] = {
        {"a BMP, then more", kttest::concat({bmp, junk}), kt::RESULT_OK, ""},
        {"a PNG", encode_png(p, false), kt::RESULT_OK, ""},
        {"zeros", junk, kt::RESULT_DOES_NOT_FIT, "not a BMP or PNG picture we can read"},
        {"text, then more", kttest::concat({text("not a picture at all"), junk}), kt::RESULT_DOES_NOT_FIT,
         "not a BMP or PNG picture we can read"},
        {"a BMP header claiming more than any picture", kttest::concat({endless_header, junk}), kt::RESULT_DOES_NOT_FIT,
         "2147483647 x 2147483647 pixels would take 13835058042397261827 bytes decoded, more than the picture "
         "budget of 1073741824 bytes"},
        {"nothing", {}, kt::RESULT_DOES_NOT_FIT, "empty file"},
    };
    const std::string pipe = path("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const Case& c : cases) {
        std::thread writer([&] {
            const int fd = ::open(pipe.c_str(), O_WRONLY);
            for (std::size_t at = 0; fd >= 0 && at < c.bytes.size();) {
                const ssize_t n = ::write(fd, c.bytes.data() + at, c.bytes.size() - at);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            if (fd >= 0) ::close(fd);
        });
        Picture out;
        std::string why;
        EXPECT_EQ(load_picture(pipe.c_str(), out, &why), c.result) << c.what << ": " << why;
        writer.join();
        EXPECT_EQ(why, c.why) << c.what;
        if (c.result == kt::RESULT_OK) {
            EXPECT_EQ(out.rgb, p.rgb) << c.what;
        }
    }
}

// Writes `bytes` into a pipe made at `fifo` from a thread of its own, then, with `endless`,
// zeros until the reader goes away.
class PipeWriter {
  public:
    PipeWriter(const std::filesystem::path& fifo, Bytes bytes, bool endless) {
        std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early ends the writing, not the test
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        thread_ = std::thread([fifo, bytes = std::move(bytes), endless] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            if (fd < 0) return;
            bool open = write_all(fd, bytes.data(), bytes.size());
            const Bytes zeros(1 << 16, 0);
            while (open && endless) {
                open = write_all(fd, zeros.data(), zeros.size());
            }
            ::close(fd);
        });
    }
    ~PipeWriter() { thread_.join(); }
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

  private:
    static bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t done = ::write(fd, p, n);
            if (done <= 0) return false;
            p += done;
            n -= static_cast<std::size_t>(done);
        }
        return true;
    }
    std::thread thread_;
};

TEST_F(Pictures, PicturesFromPipesAndDevices) {
    const Picture p = gradient(31, 4);
    ASSERT_EQ(kttest::save_picture(p, path("p.bmp")), kt::RESULT_OK);
    const Bytes bmp = kttest::read_file(dir / "p.bmp");

    // A BMP through a pipe, followed by zeros without end: read up to its declared size.
    {
        PipeWriter writer(dir / "bmp.fifo", bmp, true);
        Picture loaded;
        std::string why;
        ASSERT_EQ(load_picture(path("bmp.fifo").c_str(), loaded, &why), kt::RESULT_OK) << why;
        EXPECT_EQ(loaded.rgb, p.rgb);
    }
    // A PNG through a pipe is read to its end.
    {
        PipeWriter writer(dir / "png.fifo", encode_png(p, false), false);
        Picture loaded;
        ASSERT_EQ(load_picture(path("png.fifo").c_str(), loaded), kt::RESULT_OK);
        EXPECT_EQ(loaded.rgb, p.rgb);
    }
    // Endless bytes that are no picture are refused from their first bytes.
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        Picture loaded;
        std::string why;
        EXPECT_EQ(load_picture(device, loaded, &why), kt::RESULT_DOES_NOT_FIT) << device;
        EXPECT_EQ(why, "not a BMP or PNG picture we can read") << device;
    }
    // A BMP cut short in a pipe.
    {
        PipeWriter writer(dir / "short.fifo", Bytes(bmp.begin(), bmp.end() - 100), false);
        Picture loaded;
        std::string why;
        EXPECT_EQ(load_picture(path("short.fifo").c_str(), loaded, &why), kt::RESULT_DOES_NOT_FIT);
        EXPECT_TRUE(loaded.rgb.empty());
    }
    // A folder.
    Picture loaded;
    EXPECT_EQ(load_picture(dir.path().c_str(), loaded), kt::RESULT_CANNOT_OPEN);
}

TEST_F(Pictures, ABmpFileIsReadOnlyAsFarAsItsRows) {
    // Bytes after the rows (another program's trailer, or anything) change nothing.
    const Picture p = gradient(29, 6);
    Bytes bytes = encode_bmp(p, 40, 24, false, 0);
    bytes.insert(bytes.end(), 5000, 0xAB);
    kttest::write_file(dir / "t.bmp", bytes);
    Picture loaded;
    ASSERT_EQ(load_picture(path("t.bmp").c_str(), loaded), kt::RESULT_OK);
    EXPECT_EQ(loaded.rgb, p.rgb);
    // The last row's padding may be missing, as it may in memory.
    bytes = encode_bmp(p, 40, 24, true, 0);
    bytes.resize(bytes.size() - 1);  // 87 bytes a row, padded to 88
    kttest::write_file(dir / "t.bmp", bytes);
    ASSERT_EQ(load_picture(path("t.bmp").c_str(), loaded), kt::RESULT_OK);
    EXPECT_EQ(loaded.rgb, p.rgb);
}

// A plain BMP read from its file brings each row's check, and the check of any run of its
// bytes is put together from them: starts and ends inside a row, on a row's edge, across many
// rows, the whole picture. A picture filled any other way (or the same picture reused for one
// that has no row checks) gives none rather than a stale one.
TEST_F(Pictures, ARunOfBytesIsCheckedFromTheRowChecksOfAPlainBmp) {
    const Picture p = gradient(27, 9);  // 81 bytes a row: the file pads each row to 84
    ASSERT_EQ(kttest::save_picture(p, path("rows.bmp")), kt::RESULT_OK);
    Picture loaded;
    ASSERT_EQ(load_picture(path("rows.bmp").c_str(), loaded), kt::RESULT_OK);
    ASSERT_EQ(loaded.rgb, p.rgb);
    const struct {
        std::uint64_t at, n;
    } runs[] = {{0, 0}, {0, 1}, {5, 70}, {80, 2}, {81, 81}, {0, 81}, {40, 500}, {81, 648}, {0, 729}, {728, 1}};
    for (const auto& r : runs) {
        EXPECT_EQ(bytes_check(loaded, r.at, r.n), crc16_ccitt(p.rgb.data() + r.at, static_cast<std::size_t>(r.n)))
            << r.at << " + " << r.n;
    }
    EXPECT_EQ(bytes_check(loaded, 700, 30), std::nullopt) << "past the end";
    EXPECT_EQ(bytes_check(p, 0, 10), std::nullopt) << "no row checks";
    const Bytes file = kttest::read_file(path("rows.bmp"));
    ASSERT_EQ(decode_picture(file.data(), file.size(), loaded), kt::RESULT_OK);
    EXPECT_EQ(bytes_check(loaded, 0, 10), std::nullopt) << "decoded from memory";
}

TEST(Assemble, TakesOneLargeEnoughPictureAsItIs) {
    const Picture p = gradient(31, 3);
    Picture out;
    ASSERT_EQ(assemble_pictures({p}, out), kt::RESULT_OK);
    EXPECT_EQ(out.width, 31u);
    EXPECT_EQ(out.height, 3u);
    EXPECT_EQ(out.rgb, p.rgb);
}

TEST(Assemble, PutsASmallPictureTopLeftInWhite) {
    struct Case {
        std::uint32_t w, h, out_w, out_h;
    } cases[] = {{27, 2, 31, 3}, {40, 2, 40, 3}, {5, 9, 31, 9}};
    for (const Case& k : cases) {
        const Picture p = gradient(k.w, k.h);
        Picture out;
        ASSERT_EQ(assemble_pictures({p}, out), kt::RESULT_OK);
        ASSERT_EQ(out.width, k.out_w);
        ASSERT_EQ(out.height, k.out_h);
        for (std::uint32_t y = 0; y < out.height; ++y) {
            for (std::uint32_t x = 0; x < out.width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const std::uint8_t want = (x < k.w && y < k.h) ? p.rgb[(std::size_t{y} * k.w + x) * 3 + c] : 0xFF;
                    ASSERT_EQ(out.rgb[(std::size_t{y} * out.width + x) * 3 + c], want) << x << "," << y;
                }
            }
        }
    }
}

TEST(Assemble, LaysSeveralPicturesWholeSoEveryRectangleIsFound) {
    // Rectangles of assorted shapes, one per picture, as the parts of a file come.
    std::vector<RectanglePtr> records;
    std::vector<Picture> pictures;
    const std::uint32_t sizes[] = {1, 500, 82, 3000, 40, 12000, 7};
    const std::uint32_t widths[] = {27, 40, 27, 90, 27, 31, 200};
    std::size_t coloured = 0;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        kttest::RecordFields fields{.payload = counting(sizes[i], static_cast<std::uint8_t>(i + 1)),
                                    .width = widths[i]};
        fields.name += std::to_string(i);
        records.push_back(make_record(fields));
        pictures.push_back(Picture{records.back()->header.width, records.back()->header.height, records.back()->data});
        coloured += static_cast<std::size_t>(std::count_if(pictures.back().rgb.begin(), pictures.back().rgb.end(),
                                                           [](std::uint8_t b) { return b != 0xFF; }));
    }
    Picture out;
    ASSERT_EQ(assemble_pictures(pictures, out), kt::RESULT_OK);
    EXPECT_GE(out.width, 31u);
    EXPECT_GE(out.height, 3u);
    // Nothing clipped or overlapped: every coloured byte is still there.
    EXPECT_EQ(static_cast<std::size_t>(
                  std::count_if(out.rgb.begin(), out.rgb.end(), [](std::uint8_t b) { return b != 0xFF; })),
              coloured);
    FoundList found;
    ASSERT_EQ(scan_rectangles(out.rgb.data(), out.width, out.height, found), records.size());
    for (const auto& r : records) {
        const bool present =
            std::any_of(found.begin(), found.end(), [&](const RectanglePtr& f) { return f->data == r->data; });
        EXPECT_TRUE(present) << r->header.size;
    }
}

TEST(Assemble, RefusesNothingAndEmptyPictures) {
    Picture out;
    EXPECT_EQ(assemble_pictures({}, out), kt::RESULT_MISSING);
    EXPECT_EQ(assemble_pictures({gradient(31, 3), Picture{}}, out), kt::RESULT_MISSING);
    Picture lying = gradient(31, 3);
    lying.height = 4;
    EXPECT_EQ(assemble_pictures({lying}, out), kt::RESULT_MISSING);
}

}  // namespace

namespace {

// A 4-bit BMP of 5 x 2 pixels with a palette of `entries` colours (red, green, blue, ...),
// each pixel's index given.
Bytes four_bit_bmp(std::uint32_t entries, const std::vector<std::uint8_t>& indices) {
    Bytes b = bmp_header(5, 2);
    store_u16le(&b[kt::BMP_BITS_AT], 4);
    const std::uint32_t pixels_at = 54 + 4 * entries;
    store_u32le(&b[kt::BMP_PIXELS_AT_AT], pixels_at);
    for (std::uint32_t i = 0; i < entries; ++i) {
        b.insert(b.end(), {static_cast<std::uint8_t>(i * 40), static_cast<std::uint8_t>(200 - i * 30),
                           static_cast<std::uint8_t>(i * 7 + 1), 0});  // blue, green, red, unused
    }
    for (std::uint32_t row = 0; row < 2; ++row) {
        Bytes line(4, 0);  // 5 pixels of 4 bits, padded to 4 bytes
        for (std::uint32_t x = 0; x < 5; ++x) {
            const std::uint8_t v = indices[row * 5 + x];
            line[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? v << 4 : v);
        }
        b.insert(b.end(), line.begin(), line.end());
    }
    store_u32le(&b[kt::BMP_FILE_SIZE_AT], static_cast<std::uint32_t>(b.size()));
    return b;
}

}  // namespace

// What may be decoded is judged from the headers, before any pixel memory is taken: against
// the budget (the default, or the one given), and a palette index that passes its palette
// (whose colour would come from memory nobody wrote) is refused; the same answer from memory,
// from a file and on every run.
TEST_F(Pictures, BudgetsAndShortPalettesAreJudgedBeforeAnyPixelIsTaken) {
    const Picture p = gradient(31, 4);  // 372 bytes decoded
    Bytes plain;
    {
        ASSERT_EQ(kttest::save_picture(p, path("plain.bmp")), kt::RESULT_OK);
        plain = kttest::read_file(dir / "plain.bmp");
    }
    // A PNG of 26000 x 26000 pixels, one bit each: 82 KB of file, 2 GB once decoded. Its
    // header alone must stop it.
    Bytes bomb = encode_png(gradient(1, 1), false);
    for (const std::size_t at : {16u, 20u}) {
        bomb[at] = 0;
        bomb[at + 1] = 0;
        bomb[at + 2] = 0x65;
        bomb[at + 3] = 0x90;  // 26000
    }
    bomb[24] = 1;  // bit depth 1
    bomb[25] = 0;  // grey
    const std::vector<std::uint8_t> low = {0, 1, 0, 1, 1, 1, 0, 0, 1, 0};
    const std::vector<std::uint8_t> past = {0, 1, 15, 1, 1, 1, 0, 9, 1, 0};
    // The same past its palette, with a compression field the decoder reads as none.
    Bytes odd_compression = four_bit_bmp(2, past);
    for (std::size_t at = 30; at < 34; ++at) odd_compression[at] = 0xFF;
    // 8 bits a pixel, 3 x 5, cut in its headers: no palette at all, its pixels wherever the
    // decoder looks for them.
    const Bytes cut = {
        0x42, 0x4D, 0x00, 0x00, 0x96, 0x00, 0x46, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00,  // file header
        0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00,  // 3 x 5, 8 bits
    };
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint64_t budget;
        int result;
        const char* why;
    } cases[] = {
        {"a plain BMP within its budget", plain, 372, kt::RESULT_OK, ""},
        {"a plain BMP over its budget", plain, 371, kt::RESULT_DOES_NOT_FIT,
         "31 x 4 pixels would take 372 bytes decoded, more than the picture budget of 371 bytes"},
        {"a PNG over its budget", encode_png(p, false), 100, kt::RESULT_DOES_NOT_FIT,
         "31 x 4 pixels would take 372 bytes decoded, more than the picture budget of 100 bytes"},
        {"a PNG bomb", bomb, DEFAULT_PICTURE_BUDGET, kt::RESULT_DOES_NOT_FIT,
         "26000 x 26000 pixels would take 2028000000 bytes decoded, more than the picture budget of 1073741824 "
         "bytes"},
        {"a 4-bit BMP within its short palette", four_bit_bmp(2, low), DEFAULT_PICTURE_BUDGET, kt::RESULT_OK, ""},
        {"a 4-bit BMP past its short palette", four_bit_bmp(2, past), DEFAULT_PICTURE_BUDGET, kt::RESULT_DOES_NOT_FIT,
         "a pixel names a colour past the end of the picture's palette"},
        {"a 4-bit BMP past its short palette, its compression field odd", odd_compression, DEFAULT_PICTURE_BUDGET,
         kt::RESULT_DOES_NOT_FIT, "a pixel names a colour past the end of the picture's palette"},
        {"an 8-bit BMP cut in its headers", cut, DEFAULT_PICTURE_BUDGET, kt::RESULT_DOES_NOT_FIT,
         "a pixel names a colour past the end of the picture's palette"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kttest::write_file(dir / "case", c.bytes);
        Picture first;
        for (int run = 0; run < 2; ++run) {
            Picture memory;
            Picture file;
            std::string why_memory;
            std::string why_file;
            EXPECT_EQ(decode_picture(c.bytes.data(), c.bytes.size(), memory, &why_memory, c.budget), c.result);
            EXPECT_EQ(load_picture(path("case").c_str(), file, &why_file, c.budget), c.result);
            EXPECT_EQ(why_memory, c.why);
            EXPECT_EQ(why_file, c.why);
            EXPECT_EQ(memory.rgb, file.rgb);
            if (run == 0) first = memory;
            EXPECT_EQ(memory.rgb, first.rgb) << "the same pixels every run";
        }
    }
    // The pixels within the short palette are its colours.
    Picture decoded;
    const Bytes ok = four_bit_bmp(2, low);
    ASSERT_EQ(decode_picture(ok.data(), ok.size(), decoded), kt::RESULT_OK);
    EXPECT_EQ((Bytes(decoded.rgb.begin(), decoded.rgb.begin() + 6)), (Bytes{8, 170, 40, 1, 200, 0}))
        << "the top row is the file's second";
}

// A PNG signature followed by nothing but zeros, through a pipe: refused at its first chunk,
// never read to its end.
TEST_F(Pictures, APngSignatureFollowedByZerosOnAPipeIsRefusedAtOnce) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string pipe = path("zeros.fifo");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const Bytes bytes = kttest::concat({Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, Bytes(64u << 20, 0)});
    std::size_t written = 0;
    std::thread writer([&] {
        const int fd = ::open(pipe.c_str(), O_WRONLY);
        while (fd >= 0 && written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        if (fd >= 0) ::close(fd);
    });
    Picture out;
    std::string why;
    EXPECT_EQ(load_picture(pipe.c_str(), out, &why), kt::RESULT_DOES_NOT_FIT);
    writer.join();
    EXPECT_EQ(why.rfind("damaged PNG: ", 0), 0u) << why;
    EXPECT_LT(written, bytes.size()) << "the rest was never read";
    EXPECT_TRUE(out.rgb.empty());
}
