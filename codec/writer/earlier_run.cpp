#include "codec/writer/earlier_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "codec/bmp_file.h"
#include "codec/reader/picture.h"
#include "codec/reader/scanner.h"
#include "core/bytes.h"
#include "core/container_header.h"

namespace kt {
namespace {

// The name field holds `name`, zero padded (a 42-byte name has no terminator).
bool stores_name(const ContainerHeader& header, const std::string& name) {
    if (name.empty() || name.size() > header.name.size()) return false;
    if (std::memcmp(header.name.data(), name.data(), name.size()) != 0) return false;
    for (std::size_t i = name.size(); i < header.name.size(); ++i) {
        if (header.name[i] != 0) return false;
    }
    return true;
}

bool read_at(int fd, std::uint8_t* to, std::size_t n, std::uint64_t at) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, to, n, static_cast<off_t>(at));
        if (got <= 0) return false;
        to += got;
        at += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Our own pictures are 24-bit BMP files whose top row opens with a header: the first 27
// pixels of that row are read, and nothing else.
bool top_row_holds(int fd, const std::string& name) {
    std::array<std::uint8_t, BMP_HEADERS_SIZE> h{};
    if (!read_at(fd, h.data(), h.size(), 0) || !is_bmp(h.data())) return false;
    if (load_u32le(h.data() + BMP_INFO_SIZE_AT) < BMP_INFO_SIZE || load_u16le(h.data() + BMP_BITS_AT) != 24 ||
        load_u32le(h.data() + BMP_COMPRESSION_AT) != 0) {
        return false;
    }
    const auto width = static_cast<std::int32_t>(load_u32le(h.data() + BMP_WIDTH_AT));
    const auto height = static_cast<std::int32_t>(load_u32le(h.data() + BMP_HEIGHT_AT));
    if (width < static_cast<std::int32_t>(MIN_RECT_WIDTH) || height == 0 || height == INT32_MIN) return false;
    const std::uint64_t rows = height > 0 ? static_cast<std::uint64_t>(height) : static_cast<std::uint64_t>(-height);
    const std::uint64_t top = std::uint64_t{load_u32le(h.data() + BMP_PIXELS_AT_AT)} +
                              (height > 0 ? (rows - 1) * bmp_row_stride(static_cast<std::uint64_t>(width), 24) : 0);
    std::array<std::uint8_t, 3 * MIN_RECT_WIDTH> bgr{};
    std::array<std::uint8_t, 3 * MIN_RECT_WIDTH> rgb{};
    if (!read_at(fd, bgr.data(), bgr.size(), top)) return false;
    swap_red_blue(bgr.data(), rgb.data(), MIN_RECT_WIDTH);
    const ContainerHeader header = decode_header(rgb.data());
    return header.signature == SIGNATURE && stores_name(header, name);
}

}  // namespace

bool is_picture_of(const OutputFolder& folder, const std::string& picture, const std::string& name) {
    const int fd = ::openat(folder.handle(), picture.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && top_row_holds(fd, name);
    if (!ours && S_ISREG(st.st_mode)) {
        // Any other picture (several laid into one, a PNG, one written by another program):
        // decoded and scanned. The file is read through the handle just opened.
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        Picture decoded;
        if (load_picture(path, decoded) == RESULT_OK) {
            PlaceList places;
            scan_places(decoded.rgb.data(), decoded.width, decoded.height, places);
            for (const RectanglePlace& place : places) {
                if (stores_name(place.header, name)) {
                    ours = true;
                    break;
                }
            }
        }
    }
    ::close(fd);
    return ours;
}

}  // namespace kt
