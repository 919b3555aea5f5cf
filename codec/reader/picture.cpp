// Picture loading and assembling. PNG goes through libspng, row by row; stb_image reads the
// BMP forms other than plain 24-bit ones. It is compiled into this file alone, with static
// linkage: libSOIL exports an older copy of the same stbi_* functions.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>

#include "codec/reader/picture.h"

#include <fcntl.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "codec/bmp_file.h"
#include "core/bytes.h"
#include "core/container_header.h"
#include "core/results.h"

namespace kt {
namespace {

constexpr std::uint32_t GAP = 1;  // white pixels between assembled pictures

// A BMP's size and bit count as its info header gives them: the core header's, or the others'
// (whose height is negative when the rows go from the top down). `b` holds BMP_HEADERS_SIZE
// bytes.
struct BmpDims {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint32_t bits = 0;
};
BmpDims bmp_dims(const std::uint8_t* b) {
    BmpDims d;
    if (load_u32le(b + BMP_INFO_SIZE_AT) == BMP_CORE_INFO_SIZE) {
        d.width = load_u16le(b + BMP_WIDTH_AT);
        d.height = load_u16le(b + BMP_WIDTH_AT + 2);
        d.bits = load_u16le(b + BMP_CORE_BITS_AT);
    } else {
        const auto sw = static_cast<std::int32_t>(load_u32le(b + BMP_WIDTH_AT));
        const auto sh = static_cast<std::int32_t>(load_u32le(b + BMP_HEIGHT_AT));
        d.width = static_cast<std::uint64_t>(sw < 0 ? -std::int64_t{sw} : sw);
        d.height = static_cast<std::uint64_t>(sh < 0 ? -std::int64_t{sh} : sh);
        d.bits = load_u16le(b + BMP_BITS_AT);
    }
    return d;
}

// The first BMP_HEADERS_SIZE bytes of the data, zeros past its end, as the decoder reads them.
std::array<std::uint8_t, BMP_HEADERS_SIZE> bmp_headers(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, BMP_HEADERS_SIZE> head{};
    std::memcpy(head.data(), data, std::min(size, head.size()));
    return head;
}

// The least number of bytes the pixel rows of the picture can take in the file: the whole
// rows of a BMP. 0 for anything else; stb_image then judges the file.
std::uint64_t least_file_bytes(const std::uint8_t* b, std::size_t size, std::uint64_t w, std::uint64_t h) {
    if (size >= BMP_WIDTH_AT && is_bmp(b)) {
        // Whatever the compression field says, stb_image reads pixels uncompressed (it refuses
        // run-length ones), so every row must be there. A file too short to give its bit count
        // counts one bit a pixel, the fewest any picture takes.
        const std::uint64_t bits = std::max<std::uint32_t>(1, bmp_dims(bmp_headers(b, size).data()).bits);
        const std::uint64_t row = bmp_row_stride(w, bits);
        return row * (h - 1) + (w * bits + 7) / 8;  // the last row's padding may be missing
    }
    return 0;
}

// Whether a picture of w x h pixels may be decoded within `budget`; the reason when not.
bool within_budget(std::uint64_t w, std::uint64_t h, std::uint64_t budget, std::string* why) {
    const std::uint64_t bytes = picture_bytes(w, h);
    if (bytes <= budget && bytes <= MAX_PICTURE_BYTES) return true;
    set_reason(why, std::to_string(w) + " x " + std::to_string(h) + " pixels would take " + std::to_string(bytes) +
                        " bytes decoded, more than the picture budget of " +
                        std::to_string(std::min(budget, MAX_PICTURE_BYTES)) + " bytes");
    return false;
}

// A BMP with a palette, read as uncompressed, whose pixels name a colour past the palette's end: the
// decoder would take that colour from memory nobody wrote. Such a picture is refused.
bool palette_overrun(const std::uint8_t* data, std::size_t size) {
    if (size < BMP_WIDTH_AT || !is_bmp(data)) return false;
    // The decoder reads zeros past the end of the data: so are the headers read here.
    const std::array<std::uint8_t, BMP_HEADERS_SIZE> head = bmp_headers(data, size);
    const std::uint8_t* b = head.data();
    const std::uint32_t info_size = load_u32le(b + BMP_INFO_SIZE_AT);
    const std::uint64_t pixels_at = load_u32le(b + BMP_PIXELS_AT_AT);
    const BmpDims dims = bmp_dims(b);
    const std::uint64_t w = dims.width;
    const std::uint64_t h = dims.height;
    const std::uint32_t bits = dims.bits;
    std::uint64_t entries = 0;
    if (info_size == BMP_CORE_INFO_SIZE) {
        entries =
            pixels_at >= BMP_FILE_HEADER_SIZE + info_size ? (pixels_at - BMP_FILE_HEADER_SIZE - info_size) / 3 : 0;
    } else {
        // stb_image refuses run-length pixels and reads any other compression as none.
        const std::uint32_t compression = load_u32le(b + BMP_COMPRESSION_AT);
        if (compression == 1 || compression == 2) return false;
        // With bit fields, the 40-byte header is followed by three masks before the palette.
        const std::uint64_t masks = info_size == BMP_INFO_SIZE && compression == 3 ? 12 : 0;
        entries = pixels_at >= BMP_FILE_HEADER_SIZE + info_size + masks
                      ? (pixels_at - BMP_FILE_HEADER_SIZE - info_size - masks) / 4
                      : 0;
    }
    if (bits != 1 && bits != 4 && bits != 8) return false;
    if (entries >= (std::uint64_t{1} << bits)) return false;
    // No colour at all: whatever a pixel names is past the palette.
    if (entries == 0) return w > 0 && h > 0;
    b = data;
    const std::uint64_t stride = bmp_row_stride(w, bits);
    for (std::uint64_t y = 0; y < h; ++y) {
        const std::uint64_t row = pixels_at + stride * y;
        for (std::uint64_t x = 0; x < w; ++x) {
            const std::uint64_t bit = x * bits;
            // Past the end of the data the decoder reads index 0, a colour the palette has.
            if (row + bit / 8 >= size) return false;
            const std::uint32_t index = (b[row + bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            if (index >= entries) return true;
        }
    }
    return false;
}

// PNG through libspng ---------------------------------------------------------------------

// Where libspng takes the file's bytes from: what was read already, then the open file.
struct PngStream {
    const std::uint8_t* head = nullptr;
    std::size_t head_size = 0;
    std::size_t head_used = 0;
    int fd = -1;
    std::string error;
};

int png_read(spng_ctx*, void* user, void* dest, std::size_t length) {
    auto* in = static_cast<PngStream*>(user);
    auto* to = static_cast<std::uint8_t*>(dest);
    const std::size_t from_head = std::min(length, in->head_size - in->head_used);
    std::memcpy(to, in->head + in->head_used, from_head);
    in->head_used += from_head;
    std::size_t got = from_head;
    while (got < length && in->fd >= 0) {
        const ssize_t r = ::read(in->fd, to + got, length - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            in->error = std::strerror(errno);
            return SPNG_IO_ERROR;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got == length ? 0 : SPNG_IO_EOF;
}

// The largest chunk and the most chunk memory a PNG may ask for: its pixels come in IDAT
// chunks read as they come, so only text and other side chunks are cached.
constexpr std::size_t PNG_CHUNK_LIMIT = std::size_t{64} << 20;

// Decodes the PNG that `stream` brings, row by row into the picture: red, green, blue, 8 bits
// each, whatever its own form (alpha dropped, 16 bits cut to their high byte, grey spread to
// three). Width and height are judged before any pixel memory is taken; every chunk's CRC is
// checked.
int decode_png(PngStream& stream, Picture& picture, std::string* why, std::uint64_t budget) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
    if (!ctx) {
        set_reason(why, "out of memory");
        return RESULT_DOES_NOT_FIT;
    }
    const auto failed = [&](int error) {
        picture = Picture{};
        set_reason(why, !stream.error.empty()  ? stream.error
                        : error == SPNG_IO_EOF ? std::string("picture data shorter than its declared size")
                                               : std::string("damaged PNG: ") + spng_strerror(error));
        return error == SPNG_IO_ERROR ? RESULT_CANNOT_OPEN : RESULT_DOES_NOT_FIT;
    };
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    spng_set_chunk_limits(ctx.get(), PNG_CHUNK_LIMIT, PNG_CHUNK_LIMIT);
    if (const int e = spng_set_png_stream(ctx.get(), png_read, &stream); e != 0) return failed(e);
    spng_ihdr ihdr{};
    if (const int e = spng_get_ihdr(ctx.get(), &ihdr); e != 0) return failed(e);
    if (ihdr.width == 0 || ihdr.height == 0) return failed(SPNG_EWIDTH);
    if (!within_budget(ihdr.width, ihdr.height, budget, why)) return RESULT_DOES_NOT_FIT;
    std::size_t bytes = 0;
    if (const int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &bytes); e != 0) return failed(e);
    if (bytes != picture_bytes(ihdr.width, ihdr.height)) return failed(SPNG_EINTERNAL);
    // Every byte is written below: a buffer large enough is used as it is.
    if (picture.rgb.size() < bytes) picture.rgb = {};
    picture.rgb.resize(bytes);
    if (const int e = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGB8, SPNG_DECODE_PROGRESSIVE); e != 0) {
        return failed(e);
    }
    const std::size_t row = static_cast<std::size_t>(row_bytes(ihdr.width));
    for (;;) {
        spng_row_info info{};
        int e = spng_get_row_info(ctx.get(), &info);
        if (e == 0) e = spng_decode_row(ctx.get(), picture.rgb.data() + row * info.row_num, row);
        if (e == SPNG_EOI) break;
        if (e != 0) return failed(e);
    }
    picture.width = ihdr.width;
    picture.height = ihdr.height;
    return RESULT_OK;
}

// Reading a picture file ----------------------------------------------------------------

// Pixel rows are read in blocks of about this size.
constexpr std::size_t READ_BLOCK = std::size_t{1} << 20;
// What stb_image can be given in one piece.
constexpr std::uint64_t STB_LARGEST = INT_MAX;
constexpr std::uint8_t PNG_MAGIC[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Reads up to `n` bytes at the file's current position; the count read (short only at the
// end of the file), or nothing after setting `why`.
std::optional<std::uint64_t> read_up_to(int fd, std::uint8_t* to, std::uint64_t n, std::string* why) {
    std::uint64_t got = 0;
    while (got < n) {
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(n - got, READ_BLOCK * 64));
        const ssize_t r = ::read(fd, to + got, ask);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            set_reason(why, std::strerror(errno));
            return std::nullopt;
        }
        if (r == 0) break;
        got += static_cast<std::uint64_t>(r);
    }
    return got;
}

// The fields of an uncompressed 24-bit BMP that the rows are read by.
struct PlainBmp {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool top_down = false;
    std::uint64_t pixels_at = 0;
    std::uint64_t stride = 0;  // bytes a row in the file, padding included
};

// The headers at the start of `b` (`size` bytes of the file) as an uncompressed 24-bit BMP
// that the plain reader takes; nothing for anything else, which goes to stb_image.
std::optional<PlainBmp> plain_bmp_fields(const std::uint8_t* b, std::size_t size) {
    if (size < BMP_HEADERS_SIZE || !is_bmp(b)) return std::nullopt;
    const std::uint32_t pixels_at = load_u32le(b + BMP_PIXELS_AT_AT);
    const std::uint32_t info_size = load_u32le(b + BMP_INFO_SIZE_AT);
    const auto width = static_cast<std::int32_t>(load_u32le(b + BMP_WIDTH_AT));
    const auto signed_height = static_cast<std::int32_t>(load_u32le(b + BMP_HEIGHT_AT));
    const std::uint32_t bits = load_u16le(b + BMP_BITS_AT);
    const std::uint32_t compression = load_u32le(b + BMP_COMPRESSION_AT);
    if (info_size < BMP_INFO_SIZE || info_size > BMP_LARGEST_INFO_SIZE || bits != 24 || compression != 0) {
        return std::nullopt;
    }
    if (width <= 0 || signed_height == 0 || signed_height == INT32_MIN) return std::nullopt;
    if (std::uint64_t{pixels_at} < BMP_FILE_HEADER_SIZE + info_size) return std::nullopt;
    PlainBmp bmp;
    bmp.top_down = signed_height < 0;
    bmp.width = static_cast<std::uint64_t>(width);
    bmp.height = static_cast<std::uint64_t>(bmp.top_down ? -std::int64_t{signed_height} : signed_height);
    if (!fits_picture_limit(bmp.width, bmp.height)) return std::nullopt;
    bmp.pixels_at = pixels_at;
    bmp.stride = bmp_row_stride(bmp.width, 24);
    return bmp;
}

// The bytes the rows of a plain BMP need: every row whole but the last one's padding.
std::uint64_t plain_bmp_end(const PlainBmp& bmp) {
    return bmp.pixels_at + bmp.stride * (bmp.height - 1) + row_bytes(bmp.width);
}

// The bytes of the file that a BMP's headers say it takes: its rows at the bit count given
// (one bit a pixel when there is none), from where they start. stb_image reads nothing after.
std::uint64_t declared_bmp_end(const std::uint8_t* data, std::size_t size) {
    if (size < BMP_WIDTH_AT + 8) return size;
    const std::array<std::uint8_t, BMP_HEADERS_SIZE> head = bmp_headers(data, size);
    const BmpDims dims = bmp_dims(head.data());
    // One bit a pixel when no count is given.
    const std::uint64_t bits = std::max<std::uint32_t>(1, dims.bits);
    return std::uint64_t{load_u32le(head.data() + BMP_PIXELS_AT_AT)} + bmp_row_stride(dims.width, bits) * dims.height;
}

// Uncompressed 24-bit BMP, the kind every picture of ours is, read straight into red, green,
// blue rows; stb_image goes through it a byte at a time. False leaves the file to stb_image,
// which reads the same pixels from it.
bool decode_plain_bmp(const std::uint8_t* b, std::size_t size, Picture& picture) {
    const std::optional<PlainBmp> bmp = plain_bmp_fields(b, size);
    if (!bmp || plain_bmp_end(*bmp) > size) return false;
    const std::size_t row_out = static_cast<std::size_t>(row_bytes(bmp->width));
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(picture_bytes(bmp->width, bmp->height)));
    for (std::uint64_t y = 0; y < bmp->height; ++y) {
        const std::uint8_t* in = b + bmp->pixels_at + bmp->stride * (bmp->top_down ? y : bmp->height - 1 - y);
        swap_red_blue(in, rgb.data() + row_out * y, static_cast<std::size_t>(bmp->width));
    }
    picture.width = static_cast<std::uint32_t>(bmp->width);
    picture.height = static_cast<std::uint32_t>(bmp->height);
    picture.rgb = std::move(rgb);
    return true;
}

// Reads the rows of a plain BMP from the open regular file straight into the picture, a block
// of rows at a time, swapping each pixel to red, green, blue on the way.
int read_plain_bmp_rows(int fd, const PlainBmp& bmp, Picture& picture, std::string* why) {
    const std::size_t row_out = static_cast<std::size_t>(row_bytes(bmp.width));
    const auto stride = static_cast<std::size_t>(bmp.stride);
    const std::size_t rows_a_block = std::max<std::size_t>(1, READ_BLOCK / stride);
    std::vector<std::uint8_t> block(std::min<std::uint64_t>(rows_a_block, bmp.height) * stride);
    // Every byte is written below: a buffer large enough is used as it is, without clearing.
    const auto bytes = static_cast<std::size_t>(picture_bytes(bmp.width, bmp.height));
    if (picture.rgb.size() < bytes) picture.rgb = {};  // the old bytes need not be kept
    picture.rgb.resize(bytes);
    picture.row_checks.resize(static_cast<std::size_t>(bmp.height));
    if (::lseek(fd, static_cast<off_t>(bmp.pixels_at), SEEK_SET) < 0) {
        set_reason(why, std::strerror(errno));
        return RESULT_CANNOT_OPEN;
    }
    for (std::uint64_t r = 0; r < bmp.height;) {  // r: rows in file order
        const std::size_t rows = static_cast<std::size_t>(std::min<std::uint64_t>(rows_a_block, bmp.height - r));
        // The last row's padding may be missing from the file.
        const std::uint64_t want = rows * bmp.stride - (r + rows == bmp.height ? bmp.stride - row_out : 0);
        const std::optional<std::uint64_t> got = read_up_to(fd, block.data(), want, why);
        if (!got) return RESULT_CANNOT_OPEN;
        if (*got < want) {
            set_reason(why, "picture data shorter than its declared size");
            return RESULT_DOES_NOT_FIT;
        }
        for (std::size_t k = 0; k < rows; ++k, ++r) {
            const std::uint64_t y = bmp.top_down ? r : bmp.height - 1 - r;
            std::uint8_t* row = picture.rgb.data() + y * row_out;
            swap_red_blue(block.data() + k * stride, row, static_cast<std::size_t>(bmp.width));
            picture.row_checks[static_cast<std::size_t>(y)] = crc16_ccitt_more(0, row, row_out);
        }
    }
    picture.width = static_cast<std::uint32_t>(bmp.width);
    picture.height = static_cast<std::uint32_t>(bmp.height);
    return RESULT_OK;
}

// Loads the picture of an open file: a plain BMP in a regular file and a PNG row by row into
// the picture; anything else read into memory, never past what its headers declare, and decoded.
int load_open_picture(int fd, Picture& picture, std::string* why, std::uint64_t budget) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        set_reason(why, std::strerror(errno));
        return RESULT_CANNOT_OPEN;
    }
    if (S_ISDIR(st.st_mode)) {
        set_reason(why, "is a folder");
        return RESULT_CANNOT_OPEN;
    }
    const bool regular = S_ISREG(st.st_mode);
    const std::uint64_t file_size = regular ? static_cast<std::uint64_t>(st.st_size) : UINT64_MAX;

    // The headers first: whether it is a picture at all, before anything more is read (a pipe
    // or a device could go on forever).
    std::vector<std::uint8_t> bytes(BMP_FILE_HEADER_SIZE + BMP_LARGEST_INFO_SIZE);
    const std::optional<std::uint64_t> head = read_up_to(fd, bytes.data(), bytes.size(), why);
    if (!head) return RESULT_CANNOT_OPEN;
    bytes.resize(static_cast<std::size_t>(*head));
    if (bytes.empty()) {
        set_reason(why, "empty file");
        return RESULT_DOES_NOT_FIT;
    }
    const bool bmp = bytes.size() >= 2 && is_bmp(bytes.data());
    const bool png = bytes.size() >= sizeof PNG_MAGIC && std::memcmp(bytes.data(), PNG_MAGIC, sizeof PNG_MAGIC) == 0;
    if (!bmp && !png) {
        set_reason(why, "not a BMP or PNG picture we can read");
        return RESULT_DOES_NOT_FIT;
    }

    // Where the reading stops: a BMP's own end; a PNG's file (stb_image takes no more than
    // STB_LARGEST bytes); for a pipe, what it brings.
    std::uint64_t end = file_size;
    if (bmp) {
        const std::optional<PlainBmp> plain = plain_bmp_fields(bytes.data(), bytes.size());
        if (plain && !within_budget(plain->width, plain->height, budget, why)) return RESULT_DOES_NOT_FIT;
        if (plain && regular && plain_bmp_end(*plain) <= file_size)
            return read_plain_bmp_rows(fd, *plain, picture, why);
        // A pipe or a device is read no further than the headers reach; a file is read whole, as
        // a decoder given all of it in memory would see it.
        if (!regular) {
            end =
                std::min(end, plain ? std::max(plain_bmp_end(*plain), plain->pixels_at + plain->stride * plain->height)
                                    : declared_bmp_end(bytes.data(), bytes.size()));
        }
        // A plain BMP too short for its rows and anything else stb_image reads, judged by its
        // headers before the rest is read.
        if (!plain) {
            int w = 0;
            int h = 0;
            int channels = 0;
            if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels) && w > 0 &&
                h > 0 && !within_budget(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), budget, why)) {
                return RESULT_DOES_NOT_FIT;
            }
            end = std::min(end, STB_LARGEST);
        }
    } else {
        PngStream stream;
        stream.head = bytes.data();
        stream.head_size = bytes.size();
        stream.fd = fd;
        return decode_png(stream, picture, why, budget);
    }
    // The rest, in blocks, so that memory grows only with what the file really holds.
    while (bytes.size() < end) {
        const std::size_t at = bytes.size();
        const std::uint64_t ask = std::min<std::uint64_t>(end - at, READ_BLOCK * 16);
        bytes.resize(at + static_cast<std::size_t>(ask));
        const std::optional<std::uint64_t> got = read_up_to(fd, bytes.data() + at, ask, why);
        if (!got) return RESULT_CANNOT_OPEN;
        bytes.resize(at + static_cast<std::size_t>(*got));
        if (*got < ask) break;  // the end of the file
    }
    return decode_picture(bytes.data(), bytes.size(), picture, why, budget);
}

}  // namespace

int decode_picture(const std::uint8_t* bytes, std::size_t size, Picture& picture, std::string* why,
                   std::uint64_t budget) {
    picture.row_checks.clear();
    if (bytes == nullptr || size == 0) {
        set_reason(why, "no data");
        return RESULT_MISSING;
    }
    try {
        if (size >= sizeof PNG_MAGIC && std::memcmp(bytes, PNG_MAGIC, sizeof PNG_MAGIC) == 0) {
            PngStream stream;
            stream.head = bytes;
            stream.head_size = size;
            return decode_png(stream, picture, why, budget);
        }
        if (const std::optional<PlainBmp> plain = plain_bmp_fields(bytes, size);
            plain && !within_budget(plain->width, plain->height, budget, why)) {
            return RESULT_DOES_NOT_FIT;
        }
        if (decode_plain_bmp(bytes, size, picture)) return 0;
    } catch (const std::bad_alloc&) {
        set_reason(why, "out of memory");
        return RESULT_DOES_NOT_FIT;
    }
    if (size > INT_MAX) {
        set_reason(why, "file too large for anything but a plain 24-bit BMP");
        return RESULT_DOES_NOT_FIT;
    }
    const int length = static_cast<int>(size);
    int w = 0;
    int h = 0;
    int channels = 0;
    if (!stbi_info_from_memory(bytes, length, &w, &h, &channels) || w <= 0 || h <= 0) {
        set_reason(why, "not a BMP or PNG picture we can read");
        return RESULT_DOES_NOT_FIT;
    }
    const std::uint64_t rgb_bytes = picture_bytes(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
    if (!within_budget(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), budget, why)) {
        return RESULT_DOES_NOT_FIT;
    }
    // Refuse a header that declares far more pixels than the file holds before anything is
    // allocated for them.
    if (least_file_bytes(bytes, size, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)) > size) {
        set_reason(why, "picture data shorter than its declared size");
        return RESULT_DOES_NOT_FIT;
    }
    if (palette_overrun(bytes, size)) {
        set_reason(why, "a pixel names a colour past the end of the picture's palette");
        return RESULT_DOES_NOT_FIT;
    }
    stbi_uc* pixels = stbi_load_from_memory(bytes, length, &w, &h, &channels, 3);
    if (pixels == nullptr) {
        // The decoder does not always say why.
        const char* reason = stbi_failure_reason();
        set_reason(why, reason != nullptr && *reason != '\0' ? reason : "damaged picture data");
        return RESULT_DOES_NOT_FIT;
    }
    int result = 0;
    try {
        picture.rgb.assign(pixels, pixels + rgb_bytes);
        picture.width = static_cast<std::uint32_t>(w);
        picture.height = static_cast<std::uint32_t>(h);
    } catch (const std::bad_alloc&) {
        set_reason(why, "out of memory");
        result = RESULT_DOES_NOT_FIT;
    }
    stbi_image_free(pixels);
    return result;
}

int load_picture(const char* path, Picture& picture, std::string* why, std::uint64_t budget) {
    picture.row_checks.clear();  // until rows are read with their checks
    if (path == nullptr) {
        set_reason(why, "no file name");
        return RESULT_MISSING;
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        set_reason(why, std::strerror(errno));
        return RESULT_CANNOT_OPEN;
    }
    int result = RESULT_OK;
    try {
        result = load_open_picture(fd, picture, why, budget);
    } catch (const std::bad_alloc&) {
        set_reason(why, "out of memory");
        result = RESULT_DOES_NOT_FIT;
    }
    ::close(fd);
    if (result != RESULT_OK) picture = Picture{};
    return result;
}

std::optional<std::uint16_t> bytes_check(const Picture& picture, std::uint64_t at, std::uint64_t n) {
    const std::uint64_t row = row_bytes(picture.width);
    if (row == 0 || picture.row_checks.size() != picture.height || at + n > picture.rgb.size() ||
        picture.rgb.size() != picture_bytes(picture.width, picture.height)) {
        return std::nullopt;
    }
    const std::uint8_t* p = picture.rgb.data();
    const std::uint64_t end = at + n;
    // The bytes up to the next row's start, then whole rows from their checks, then the rest.
    const std::uint64_t first_whole = std::min(end, (at + row - 1) / row * row);
    std::uint16_t check = crc16_ccitt_more(CRC16_START, p + at, static_cast<std::size_t>(first_whole - at));
    std::uint64_t y = first_whole / row;
    const std::uint16_t over_a_row = crc16_ccitt_zeros(1, row);
    for (; (y + 1) * row <= end; ++y) {
        check = static_cast<std::uint16_t>(crc16_ccitt_step(check, over_a_row) ^ picture.row_checks[y]);
    }
    const std::uint64_t from = std::max(first_whole, y * row);
    return crc16_ccitt_more(check, p + from, static_cast<std::size_t>(end - from));
}

int assemble_pictures(std::vector<Picture> pictures, Picture& out) {
    if (pictures.empty()) return RESULT_MISSING;
    for (const Picture& p : pictures) {
        if (p.width == 0 || p.height == 0 || p.rgb.size() != picture_bytes(p.width, p.height)) return RESULT_MISSING;
    }
    if (pictures.size() == 1 && pictures[0].width >= MIN_SCAN_WIDTH && pictures[0].height >= MIN_SCAN_HEIGHT) {
        out = std::move(pictures[0]);
        return 0;
    }

    // Shelves of pictures left to right, about as wide as the square that their area makes,
    // never narrower than the widest picture.
    std::uint64_t area = 0;
    std::uint64_t widest = 0;
    for (const Picture& p : pictures) {
        area += (std::uint64_t{p.width} + GAP) * (std::uint64_t{p.height} + GAP);
        widest = std::max<std::uint64_t>(widest, p.width);
    }
    const std::uint64_t target =
        std::max(widest, static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(area)))));
    struct Place {
        std::uint64_t x, y;
    };
    std::vector<Place> places;
    places.reserve(pictures.size());
    std::uint64_t x = 0, y = 0, shelf = 0, width = 0;
    for (const Picture& p : pictures) {
        if (x > 0 && x + p.width > target) {
            y += shelf + GAP;
            x = 0;
            shelf = 0;
        }
        places.push_back({x, y});
        width = std::max(width, x + p.width);
        shelf = std::max<std::uint64_t>(shelf, p.height);
        x += p.width + GAP;
    }
    width = std::max<std::uint64_t>(width, MIN_SCAN_WIDTH);
    const std::uint64_t height = std::max<std::uint64_t>(y + shelf, MIN_SCAN_HEIGHT);
    if (!fits_picture_limit(width, height)) return RESULT_DOES_NOT_FIT;

    Picture result;
    result.width = static_cast<std::uint32_t>(width);
    result.height = static_cast<std::uint32_t>(height);
    try {
        result.rgb.assign(static_cast<std::size_t>(picture_bytes(width, height)), 0xFF);
    } catch (const std::bad_alloc&) {
        return RESULT_DOES_NOT_FIT;
    }
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = pictures[i];
        const std::size_t row = static_cast<std::size_t>(row_bytes(p.width));
        for (std::uint32_t r = 0; r < p.height; ++r) {
            const std::size_t to =
                static_cast<std::size_t>(picture_bytes(width, places[i].y + r) + row_bytes(places[i].x));
            std::memcpy(result.rgb.data() + to, p.rgb.data() + r * row, row);
        }
        pictures[i].rgb = {};  // give memory back as we go
    }
    out = std::move(result);
    return 0;
}

int save_picture(const Picture& picture, const OutputFolder& folder, const std::string& name, std::string* why) {
    if (picture.rgb.empty()) return RESULT_MISSING;
    if (picture.rgb.size() < picture_bytes(picture.width, picture.height)) {
        set_reason(why, "the picture's buffer is shorter than its size");
        return RESULT_MISSING;
    }
    return save_rgb_bmp(folder, name, picture.width, picture.height, picture.rgb.data(), Existing::REPLACE, why);
}

}  // namespace kt
