#include "codec/png_file.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "core/results.h"

namespace kt {
namespace {

void store_u32be(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// libdeflate answers 0 for a null buffer (its way to start a CRC), so nothing adds nothing.
std::uint32_t crc_of(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n) {
    return n == 0 ? crc : libdeflate_crc32(crc, bytes, n);
}

// zlib takes at most 4 GiB - 1 bytes a call; pieces stay well below.
constexpr std::size_t ZLIB_PIECE = std::size_t{1} << 30;

// Writes whole chunks to the sink; IDAT data is gathered into chunks of PNG_IDAT_SIZE.
class ChunkWriter {
  public:
    explicit ChunkWriter(const ByteSink& sink) : sink_(sink) { idat_.reserve(PNG_IDAT_SIZE); }

    bool ok() const { return ok_; }

    void raw(const std::uint8_t* bytes, std::size_t n) {
        if (ok_ && n > 0) ok_ = sink_(bytes, n);
    }

    void chunk(const char type[4], const std::uint8_t* data, std::size_t n) {
        std::array<std::uint8_t, 8> head{};
        store_u32be(head.data(), static_cast<std::uint32_t>(n));
        std::memcpy(head.data() + 4, type, 4);
        std::uint32_t crc = crc_of(0, head.data() + 4, 4);
        crc = crc_of(crc, data, n);
        std::array<std::uint8_t, 4> tail{};
        store_u32be(tail.data(), crc);
        raw(head.data(), head.size());
        raw(data, n);
        raw(tail.data(), tail.size());
    }

    // Adds bytes of the zlib stream.
    void idat(const std::uint8_t* bytes, std::size_t n) {
        while (n > 0 && ok_) {
            const std::size_t take = std::min(n, PNG_IDAT_SIZE - idat_.size());
            idat_.insert(idat_.end(), bytes, bytes + take);
            bytes += take;
            n -= take;
            if (idat_.size() == PNG_IDAT_SIZE) flush_idat();
        }
    }

    void flush_idat() {
        if (!idat_.empty()) chunk("IDAT", idat_.data(), idat_.size());
        idat_.clear();
    }

  private:
    const ByteSink& sink_;
    std::vector<std::uint8_t> idat_;
    bool ok_ = true;
};

// The rows as the stream holds them, a filter byte 0 before each, handed out in pieces that
// point into the caller's pixels: nothing is copied.
class RowStream {
  public:
    RowStream(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb)
        : row_(std::uint64_t{3} * width), height_(height), rgb_(rgb) {}

    std::uint64_t size() const { return (row_ + 1) * height_; }

    // Calls `take(bytes, n)` for every piece of the stream from its start, at most `limit`
    // bytes in all; stops early when it returns false.
    template <typename Take>
    bool each(Take take, std::uint64_t limit = UINT64_MAX) const {
        static constexpr std::uint8_t NONE = 0;
        std::uint64_t left = std::min(limit, size());
        for (std::uint64_t y = 0; y < height_ && left > 0; ++y) {
            if (!take(&NONE, 1)) return false;
            --left;
            const std::uint8_t* p = rgb_ + y * row_;
            std::uint64_t row_left = std::min(row_, left);
            left -= row_left;
            while (row_left > 0) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(row_left, ZLIB_PIECE));
                if (!take(p, n)) return false;
                p += n;
                row_left -= n;
            }
        }
        return true;
    }

  private:
    std::uint64_t row_;
    std::uint64_t height_;
    const std::uint8_t* rgb_;
};

// The zlib header of a stream: deflate with a 32 KiB window, no preset dictionary. The check
// bits make the pair a multiple of 31.
constexpr std::uint8_t ZLIB_CMF = 0x78;
constexpr std::uint8_t ZLIB_FLG = 0x01;
static_assert((ZLIB_CMF * 256 + ZLIB_FLG) % 31 == 0);

// The rows in stored deflate blocks: each block is a header byte (1 on the last block, else
// 0), its length and the length's complement (16 bits, little-endian), then the bytes.
void write_stored(ChunkWriter& chunks, const RowStream& rows) {
    const std::array<std::uint8_t, 2> header = {ZLIB_CMF, ZLIB_FLG};
    chunks.idat(header.data(), header.size());
    const std::uint64_t total = rows.size();
    std::uint64_t at = 0;         // bytes of the stream given so far
    std::uint64_t block_end = 0;  // where the current block ends
    std::uint32_t adler = 1;      // the Adler-32 of nothing
    rows.each([&](const std::uint8_t* bytes, std::size_t n) {
        adler = libdeflate_adler32(adler, bytes, n);
        while (n > 0) {
            if (at == block_end) {
                const auto length = static_cast<std::uint16_t>(std::min<std::uint64_t>(PNG_STORED_BLOCK, total - at));
                block_end = at + length;
                const std::array<std::uint8_t, 5> block = {
                    static_cast<std::uint8_t>(block_end == total ? 1 : 0),  // last block, stored
                    static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                    static_cast<std::uint8_t>(~length), static_cast<std::uint8_t>((~length) >> 8)};
                chunks.idat(block.data(), block.size());
            }
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, block_end - at));
            chunks.idat(bytes, take);
            bytes += take;
            n -= take;
            at += take;
        }
        return chunks.ok();
    });
    std::array<std::uint8_t, 4> check{};
    store_u32be(check.data(), adler);
    chunks.idat(check.data(), check.size());
}

struct DeflateEnd {
    void operator()(z_stream* z) const {
        deflateEnd(z);
        delete z;
    }
};
using Deflater = std::unique_ptr<z_stream, DeflateEnd>;

// A zlib stream at the fastest level; nothing when memory runs out.
Deflater make_deflater() {
    auto* z = new (std::nothrow) z_stream{};
    if (z == nullptr) return nullptr;
    if (deflateInit2(z, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete z;
        return nullptr;
    }
    return Deflater(z);
}

// True when the first PNG_TRIAL_BYTES of the rows come out of a fast compressor smaller.
// libdeflate's fastest level answers in about half the time zlib takes on bytes that do not
// shrink, which is the case the trial exists for; both shrink text alike.
bool compression_helps(const RowStream& rows) {
    std::vector<std::uint8_t> sample;
    sample.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(rows.size(), PNG_TRIAL_BYTES)));
    rows.each(
        [&](const std::uint8_t* bytes, std::size_t n) {
            sample.insert(sample.end(), bytes, bytes + n);
            return true;
        },
        PNG_TRIAL_BYTES);
    const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(1), libdeflate_free_compressor);
    if (!compressor) throw std::bad_alloc();
    // Room for one byte less than the sample: libdeflate answers 0 when the result does not fit.
    std::vector<std::uint8_t> packed(sample.size());
    return libdeflate_zlib_compress(compressor.get(), sample.data(), sample.size(), packed.data(), packed.size() - 1) !=
           0;
}

// The rows through zlib's deflate; false when it failed.
bool write_compressed(ChunkWriter& chunks, const RowStream& rows, z_stream& z) {
    std::vector<std::uint8_t> out(std::size_t{256} << 10);
    const auto drain = [&](int flush) {
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const int status = deflate(&z, flush);
            if (status == Z_STREAM_ERROR) return false;
            chunks.idat(out.data(), out.size() - z.avail_out);
            if (status == Z_STREAM_END) return true;
        } while (z.avail_out == 0 || z.avail_in > 0);
        return flush != Z_FINISH;  // a finished stream ends with Z_STREAM_END
    };
    const bool fed = rows.each([&](const std::uint8_t* bytes, std::size_t n) {
        z.next_in = const_cast<Bytef*>(bytes);  // zlib's interface is not const, but it only reads
        z.avail_in = static_cast<uInt>(n);
        return drain(Z_NO_FLUSH) && chunks.ok();
    });
    if (!fed) return false;
    z.next_in = nullptr;
    z.avail_in = 0;
    return drain(Z_FINISH);
}

}  // namespace

bool is_png(const std::uint8_t* bytes) { return std::memcmp(bytes, PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0; }

int encode_rgb_png(const ByteSink& sink, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb,
                   PngCompression compression, std::string* why) {
    if (width == 0 || height == 0 || width > PNG_LARGEST_SIDE || height > PNG_LARGEST_SIDE) {
        set_reason(why, "a PNG picture is 1 to " + std::to_string(PNG_LARGEST_SIDE) + " pixels a side (not " +
                            std::to_string(width) + " x " + std::to_string(height) + ")");
        return RESULT_DOES_NOT_FIT;
    }
    const RowStream rows(width, height, rgb);
    Deflater deflater;
    try {
        if (compression == PngCompression::TRY && compression_helps(rows)) {
            deflater = make_deflater();
            if (!deflater) throw std::bad_alloc();
        }
    } catch (const std::bad_alloc&) {
        set_reason(why, "out of memory");
        return RESULT_DOES_NOT_FIT;
    }

    std::array<std::uint8_t, PNG_IHDR_SIZE> ihdr{};
    store_u32be(ihdr.data() + PNG_IHDR_WIDTH_AT, width);
    store_u32be(ihdr.data() + PNG_IHDR_HEIGHT_AT, height);
    ihdr[PNG_IHDR_DEPTH_AT] = 8;
    ihdr[PNG_IHDR_COLOUR_AT] = PNG_COLOUR_RGB;
    // Compression, filter method and interlace stay 0.

    try {
        ChunkWriter chunks(sink);
        chunks.raw(PNG_SIGNATURE, sizeof PNG_SIGNATURE);
        chunks.chunk("IHDR", ihdr.data(), ihdr.size());
        if (deflater) {
            if (!write_compressed(chunks, rows, *deflater) && chunks.ok()) {
                set_reason(why, "the compressor failed");
                return RESULT_CANNOT_OPEN;
            }
        } else {
            write_stored(chunks, rows);
        }
        chunks.flush_idat();
        chunks.chunk("IEND", nullptr, 0);
        if (!chunks.ok()) {
            set_reason(why, "a write failed");
            return RESULT_CANNOT_OPEN;
        }
    } catch (const std::bad_alloc&) {
        set_reason(why, "out of memory");
        return RESULT_DOES_NOT_FIT;
    }
    return RESULT_OK;
}

int write_rgb_png(OutputFile& out, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb,
                  PngCompression compression, std::string* why) {
    const ByteSink sink = [&out](const std::uint8_t* bytes, std::size_t n) { return out.write(bytes, n); };
    return encode_rgb_png(sink, width, height, rgb, compression, why);
}

int encode_rgb_png(std::vector<std::uint8_t>& png, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb,
                   PngCompression compression, std::string* why) {
    png.clear();
    const ByteSink sink = [&png](const std::uint8_t* bytes, std::size_t n) {
        png.insert(png.end(), bytes, bytes + n);
        return true;
    };
    return encode_rgb_png(sink, width, height, rgb, compression, why);
}

}  // namespace kt
