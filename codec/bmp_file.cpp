#include "codec/bmp_file.h"

#include <algorithm>
#include <array>
#include <climits>
#include <new>
#include <vector>

#include "core/bytes.h"
#include "core/results.h"

// On x86-64 the swap moves five pixels at a time with a byte shuffle when the processor has one.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KT_SWAP_SHUFFLE 1
#include <immintrin.h>
#else
#define KT_SWAP_SHUFFLE 0
#endif

namespace kt {
namespace {

void swap_red_blue_plain(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

#if KT_SWAP_SHUFFLE
bool has_shuffle() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}

// 16 bytes in, 16 out: five whole pixels swapped, and a sixteenth byte that the next step or
// the plain loop writes again. So the last step must leave 16 bytes of room in both buffers.
__attribute__((target("ssse3"))) void swap_red_blue_shuffle(const std::uint8_t* in, std::uint8_t* out,
                                                            std::size_t pixels) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::size_t done = 0;
    for (; done + 6 <= pixels; done += 5, in += 15, out += 15) {  // 6: the 16th byte is inside
        const __m128i five = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(five, order));
    }
    swap_red_blue_plain(in, out, pixels - done);
}
#endif

// Rows are gathered into blocks of about this size before they are written.
constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 20;

std::array<std::uint8_t, BMP_HEADERS_SIZE> bmp_headers(std::uint32_t width, std::uint32_t height) {
    std::array<std::uint8_t, BMP_HEADERS_SIZE> h{};  // every field not set below is 0
    std::uint8_t* p = h.data();
    p[0] = BMP_MAGIC[0];
    p[1] = BMP_MAGIC[1];
    store_u32le(p + BMP_FILE_SIZE_AT, static_cast<std::uint32_t>(bmp_file_size(width, height)));
    store_u32le(p + BMP_PIXELS_AT_AT, static_cast<std::uint32_t>(BMP_HEADERS_SIZE));
    store_u32le(p + BMP_INFO_SIZE_AT, BMP_INFO_SIZE);
    store_u32le(p + BMP_WIDTH_AT, width);
    store_u32le(p + BMP_HEIGHT_AT, height);  // positive: the bottom row comes first
    store_u16le(p + BMP_PLANES_AT, 1);
    store_u16le(p + BMP_BITS_AT, 24);
    // Compression 0 (none); image size, resolution and palette counts 0, as readers allow.
    return h;
}

}  // namespace

void swap_red_blue(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
#if KT_SWAP_SHUFFLE
    if (has_shuffle()) return swap_red_blue_shuffle(in, out, pixels);
#endif
    swap_red_blue_plain(in, out, pixels);
}

int write_bmp_rows(OutputFile& out, std::uint32_t width, std::uint32_t height, const BmpRowSource& rows,
                   std::string* why) {
    if (width > INT_MAX || height > INT_MAX || bmp_file_size(width, height) > BMP_LARGEST_FILE) {
        set_reason(why, "too large for a BMP file (" + std::to_string(bmp_file_size(width, height)) +
                            " bytes; the format holds at most " + std::to_string(BMP_LARGEST_FILE) + ")");
        return RESULT_DOES_NOT_FIT;
    }
    const auto headers = bmp_headers(width, height);
    out.write(headers.data(), headers.size());

    const std::size_t row_in = std::size_t{3} * width;
    const auto row_out = static_cast<std::size_t>(bmp_row_stride(width, 24));
    const std::size_t rows_a_block = std::max<std::size_t>(1, BLOCK_BYTES / std::max<std::size_t>(row_out, 1));
    std::vector<std::uint8_t> block;
    std::vector<std::uint8_t> scratch;
    try {
        block.assign(std::min<std::size_t>(rows_a_block, height) * row_out, 0);
        // 16 bytes more than a row: the swap may read a little past the last pixel.
        scratch.assign(row_in + 16, 0);
    } catch (const std::bad_alloc&) {
        set_reason(why, "out of memory");
        return RESULT_DOES_NOT_FIT;
    }
    std::uint32_t row = height;  // rows still to write, the bottom one next
    while (row > 0 && out.ok()) {
        const std::size_t rows_now = std::min<std::size_t>(rows_a_block, row);
        std::uint8_t* o = block.data();
        for (std::size_t k = 0; k < rows_now; ++k, o += row_out) {
            --row;
            swap_red_blue(rows(row, scratch.data()), o, width);
            // The padding bytes stay the zeros the block was made with.
        }
        out.write(block.data(), rows_now * row_out);
    }
    if (!out.ok()) {
        set_reason(why, out.error());
        return RESULT_CANNOT_OPEN;
    }
    return RESULT_OK;
}

int write_rgb_bmp(OutputFile& out, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb,
                  std::string* why) {
    const std::size_t row_in = std::size_t{3} * width;
    return write_bmp_rows(
        out, width, height, [&](std::uint32_t row, std::uint8_t*) { return rgb + row * row_in; }, why);
}

int save_rgb_bmp(const OutputFolder& folder, const std::string& name, std::uint32_t width, std::uint32_t height,
                 const std::uint8_t* rgb, Existing existing, std::string* why) {
    OutputFile out;
    if (const int opened = out.open(folder, name, why); opened != RESULT_OK) return opened;
    // A picture too large is refused before a byte is written; a write that failed is told by
    // the commit, which then removes the temporary file.
    if (write_rgb_bmp(out, width, height, rgb, why) == RESULT_DOES_NOT_FIT) return RESULT_DOES_NOT_FIT;
    return out.commit(existing, why);
}

}  // namespace kt
