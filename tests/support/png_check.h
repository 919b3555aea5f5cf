#pragma once
// A strict PNG reader for the tests, written apart from the program's writer on zlib's inflate:
// every chunk's CRC, the header's fields, the order of the chunks, the stream's Adler-32 and
// its exact length, and filter 0 on every row. It also tells whether the stream is stored
// (every deflate block uncompressed) and how large the IDAT chunks are.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kttest {

struct CheckedPng {
    std::string fault;  // empty when the file is sound
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // red, green, blue, top row first
    bool stored = false;            // every deflate block is a stored one
    std::size_t idat_chunks = 0;
    std::size_t largest_idat = 0;
};

inline std::uint32_t png_u32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// True when the zlib stream `z` is made of stored deflate blocks only, to its end.
inline bool all_blocks_stored(const std::vector<std::uint8_t>& z) {
    std::size_t at = 2;  // past the zlib header
    for (;;) {
        if (at + 5 > z.size()) return false;
        const std::uint8_t head = z[at];
        if ((head & 0x06) != 0) return false;  // not type 00; stored headers pad the byte with zeros
        const unsigned length = z[at + 1] | (z[at + 2] << 8);
        const unsigned complement = z[at + 3] | (z[at + 4] << 8);
        if ((length ^ 0xFFFFu) != complement) return false;
        at += 5 + length;
        if (head & 1) return at + 4 == z.size();  // the last block, then the Adler-32
    }
}

inline CheckedPng check_png(const std::vector<std::uint8_t>& file) {
    CheckedPng png;
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0) return png.fault = "no signature", png;
    std::vector<std::uint8_t> stream;
    std::size_t at = 8;
    bool header = false, ended = false, idat_done = false;
    while (at < file.size()) {
        if (ended) return png.fault = "bytes after IEND", png;
        if (at + 12 > file.size()) return png.fault = "cut chunk", png;
        const std::uint32_t length = png_u32(&file[at]);
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        if (length > 0x7FFFFFFFu || at + 12 + length > file.size()) return png.fault = "chunk too long", png;
        const auto crc = static_cast<std::uint32_t>(crc32(0, &file[at + 4], 4 + length));
        if (crc != png_u32(&file[at + 8 + length])) return png.fault = "bad CRC in " + type, png;
        const std::uint8_t* data = &file[at + 8];
        if (!header) {
            if (type != "IHDR" || length != 13) return png.fault = "IHDR is not first", png;
            png.width = png_u32(data);
            png.height = png_u32(data + 4);
            if (data[8] != 8 || data[9] != 2 || data[10] != 0 || data[11] != 0 || data[12] != 0) {
                return png.fault = "not 8-bit RGB, plain, no interlace", png;
            }
            header = true;
        } else if (type == "IDAT") {
            if (idat_done) return png.fault = "IDAT chunks apart", png;
            stream.insert(stream.end(), data, data + length);
            ++png.idat_chunks;
            png.largest_idat = std::max<std::size_t>(png.largest_idat, length);
        } else if (type == "IEND") {
            ended = true;
        } else {
            return png.fault = "unexpected chunk " + type, png;
        }
        if (type != "IDAT" && png.idat_chunks > 0) idat_done = true;
        at += 12 + length;
    }
    if (!ended) return png.fault = "no IEND", png;

    const std::uint64_t row = std::uint64_t{3} * png.width + 1;
    std::vector<std::uint8_t> raw(row * png.height + 1);  // one byte more: a longer stream shows
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return png.fault = "inflateInit", png;
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = raw.data();
    z.avail_out = static_cast<uInt>(raw.size());
    const int status = inflate(&z, Z_FINISH);
    const std::size_t out = raw.size() - z.avail_out;
    const bool whole_input = z.avail_in == 0;
    inflateEnd(&z);
    if (status != Z_STREAM_END) return png.fault = "the stream does not end well: " + std::to_string(status), png;
    if (!whole_input) return png.fault = "bytes after the stream", png;
    if (out != row * png.height) return png.fault = "the stream's length is not the rows'", png;
    png.rgb.reserve(out - png.height);
    for (std::uint32_t y = 0; y < png.height; ++y) {
        const std::uint8_t* r = raw.data() + y * row;
        if (r[0] != 0) return png.fault = "row " + std::to_string(y) + " is not filter 0", png;
        png.rgb.insert(png.rgb.end(), r + 1, r + row);
    }
    png.stored = all_blocks_stored(stream);
    return png;
}

}  // namespace kttest
