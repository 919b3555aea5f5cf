#include "codec/bmp_file.h"

#include <algorithm>
#include <array>
#include <climits>
#include <new>
#include <vector>

#include "core/bytes.h"

namespace kt {
namespace {

void set_reason(std::string* why, const std::string& text) {
    if (why != nullptr) *why = text;
}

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

int write_rgb_bmp(OutputFile& out, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb,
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
    try {
        block.assign(std::min<std::size_t>(rows_a_block, height) * row_out, 0);
    } catch (const std::bad_alloc&) {
        set_reason(why, "out of memory");
        return RESULT_DOES_NOT_FIT;
    }
    std::uint32_t row = height;  // rows still to write, the bottom one next
    while (row > 0 && out.ok()) {
        const std::size_t rows = std::min<std::size_t>(rows_a_block, row);
        std::uint8_t* o = block.data();
        for (std::size_t k = 0; k < rows; ++k, o += row_out) {
            --row;
            const std::uint8_t* in = rgb + row * row_in;
            for (std::size_t x = 0; x < row_in; x += 3) {
                o[x] = in[x + 2];
                o[x + 1] = in[x + 1];
                o[x + 2] = in[x];
            }
            // The padding bytes stay the zeros the block was made with.
        }
        out.write(block.data(), rows * row_out);
    }
    if (!out.ok()) {
        set_reason(why, "a write failed");
        return RESULT_CANNOT_OPEN;
    }
    return RESULT_OK;
}

int save_rgb_bmp(const OutputFolder& folder, const std::string& name, std::uint32_t width, std::uint32_t height,
                 const std::uint8_t* rgb, Existing existing, std::string* why) {
    OutputFile out;
    if (out.open(folder, name, why) != RESULT_OK) return 0;
    // A picture too large is refused before a byte is written; a write that failed is told by
    // the commit, which then removes the temporary file.
    if (write_rgb_bmp(out, width, height, rgb, why) == RESULT_DOES_NOT_FIT) return 0;
    return out.commit(existing, why) == RESULT_OK ? 1 : 0;
}

}  // namespace kt
