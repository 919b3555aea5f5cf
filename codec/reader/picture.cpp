// Picture loading and assembling. stb_image is compiled into this file alone, with static
// linkage: libSOIL exports an older copy of the same stbi_* functions.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>

#include "codec/reader/picture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "codec/bmp_file.h"
#include "core/bytes.h"
#include "core/files.h"
#include "core/results.h"

namespace kt {
namespace {

// Deflate never packs more than 1032 bytes into one; a PNG whose rows need more than that
// many times its own length cannot be whole.
constexpr std::uint64_t DEFLATE_MAX_RATIO = 1032;
constexpr std::uint32_t GAP = 1;  // white pixels between assembled pictures

void set_reason(std::string* why, const char* text) {
    if (why != nullptr) *why = text;
}

// The least number of bytes the pixel rows of the picture can take in the file: the whole
// rows of a BMP, the filtered rows of a PNG divided by deflate's best ratio. 0 for anything
// else; stb_image then judges the file.
std::uint64_t least_file_bytes(const std::uint8_t* b, std::size_t size, std::uint64_t w, std::uint64_t h) {
    if (size >= BMP_WIDTH_AT && is_bmp(b)) {
        // Whatever the compression field says, stb_image reads pixels uncompressed (it refuses
        // run-length ones), so every row must be there. A file too short to give its bit count
        // counts one bit a pixel, the fewest any picture takes.
        const std::uint32_t info_size = load_u32le(b + BMP_INFO_SIZE_AT);
        const std::size_t bits_at = info_size == BMP_CORE_INFO_SIZE ? BMP_CORE_BITS_AT : BMP_BITS_AT;
        std::uint64_t bits = size >= bits_at + 2 ? load_u16le(b + bits_at) : 1;
        if (bits == 0) bits = 1;
        const std::uint64_t row = bmp_row_stride(w, bits);
        return row * (h - 1) + (w * bits + 7) / 8;  // the last row's padding may be missing
    }
    static constexpr std::uint8_t png_magic[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 26 && std::memcmp(b, png_magic, sizeof png_magic) == 0) {
        const std::uint32_t depth = b[24];
        std::uint32_t channels = 1;
        switch (b[25]) {
            case 2:
                channels = 3;
                break;
            case 4:
                channels = 2;
                break;
            case 6:
                channels = 4;
                break;
            default:
                channels = 1;
                break;
        }
        const std::uint64_t raw = h * (1 + (w * depth * channels + 7) / 8);
        return raw / DEFLATE_MAX_RATIO;
    }
    return 0;
}

// Uncompressed 24-bit BMP, the kind every picture of ours is, read straight into red, green,
// blue rows; stb_image goes through it a byte at a time. False leaves the file to stb_image,
// which reads the same pixels from it.
bool decode_plain_bmp(const std::uint8_t* b, std::size_t size, Picture& picture) {
    if (size < BMP_HEADERS_SIZE || !is_bmp(b)) return false;
    const std::uint32_t pixels_at = load_u32le(b + BMP_PIXELS_AT_AT);
    const std::uint32_t info_size = load_u32le(b + BMP_INFO_SIZE_AT);
    const auto width = static_cast<std::int32_t>(load_u32le(b + BMP_WIDTH_AT));
    const auto signed_height = static_cast<std::int32_t>(load_u32le(b + BMP_HEIGHT_AT));
    const std::uint32_t bits = load_u16le(b + BMP_BITS_AT);
    const std::uint32_t compression = load_u32le(b + BMP_COMPRESSION_AT);
    if (info_size < BMP_INFO_SIZE || info_size > BMP_LARGEST_INFO_SIZE || bits != 24 || compression != 0) return false;
    if (width <= 0 || signed_height == 0 || signed_height == INT32_MIN) return false;
    if (std::uint64_t{pixels_at} < BMP_FILE_HEADER_SIZE + info_size) return false;
    const bool top_down = signed_height < 0;
    const std::uint64_t w = static_cast<std::uint64_t>(width);
    const std::uint64_t h = static_cast<std::uint64_t>(top_down ? -std::int64_t{signed_height} : signed_height);
    if (!fits_picture_limit(w, h)) return false;
    const std::uint64_t row = bmp_row_stride(w, 24);
    if (pixels_at + row * (h - 1) + row_bytes(w) > size) return false;

    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(picture_bytes(w, h)));
    for (std::uint64_t y = 0; y < h; ++y) {
        const std::uint8_t* in = b + pixels_at + row * (top_down ? y : h - 1 - y);
        std::uint8_t* out = rgb.data() + row_bytes(w) * y;
        for (std::uint64_t x = 0; x < w; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    picture.width = static_cast<std::uint32_t>(w);
    picture.height = static_cast<std::uint32_t>(h);
    picture.rgb = std::move(rgb);
    return true;
}

// A picture that is not a regular file (a pipe, a device) has no length to check before it
// is read: its first bytes must open a BMP or a PNG, and a BMP is read no further than its
// headers say its rows reach, so that /dev/zero or an endless pipe is refused at once.
int read_streamed_picture(std::FILE* f, std::vector<std::uint8_t>& bytes, std::uint64_t limit, std::string* why) {
    static constexpr std::uint8_t png_magic[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t chunk[1 << 16];
    std::uint64_t wanted = BMP_HEADERS_SIZE;  // enough to judge the kind, then what it declares
    bool judged = false;
    for (;;) {
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, wanted - bytes.size()));
        const std::size_t got = ask == 0 ? 0 : std::fread(chunk, 1, ask, f);
        bytes.insert(bytes.end(), chunk, chunk + got);
        const bool ended = got < ask || bytes.size() == wanted;
        if (!judged && ended) {
            judged = true;
            if (bytes.size() >= BMP_BITS_AT + 2 && is_bmp(bytes.data())) {
                const std::uint64_t width = load_u32le(bytes.data() + BMP_WIDTH_AT);
                const auto height = static_cast<std::int32_t>(load_u32le(bytes.data() + BMP_HEIGHT_AT));
                const std::uint64_t rows = height < 0 ? -std::int64_t{height} : height;
                wanted =
                    load_u32le(bytes.data() + BMP_PIXELS_AT_AT) +
                    bmp_row_stride(width, std::max<std::uint16_t>(1, load_u16le(bytes.data() + BMP_BITS_AT))) * rows;
                if (wanted > limit) {
                    set_reason(why, ("larger than the " + std::to_string(limit) + " bytes allowed").c_str());
                    return RESULT_DOES_NOT_FIT;
                }
            } else if (bytes.size() >= sizeof png_magic &&
                       std::memcmp(bytes.data(), png_magic, sizeof png_magic) == 0) {
                wanted = limit + 1;  // its rows are compressed: nothing tells how long it is
            } else if (!bytes.empty()) {
                set_reason(why, "not a BMP or PNG picture we can read");
                return RESULT_DOES_NOT_FIT;
            }
            if (got == ask && bytes.size() < wanted) continue;
        }
        if (ended) break;
    }
    if (std::ferror(f)) {
        set_reason(why, std::strerror(errno));
        return RESULT_CANNOT_OPEN;
    }
    if (bytes.size() > limit) {
        set_reason(why, ("larger than the " + std::to_string(limit) + " bytes allowed").c_str());
        return RESULT_DOES_NOT_FIT;
    }
    return RESULT_OK;
}

}  // namespace

int decode_picture(const std::uint8_t* bytes, std::size_t size, Picture& picture, std::string* why) {
    if (bytes == nullptr || size == 0) {
        set_reason(why, "no data");
        return RESULT_MISSING;
    }
    try {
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
    if (rgb_bytes > MAX_PICTURE_BYTES) {
        set_reason(why, "picture too large");
        return RESULT_DOES_NOT_FIT;
    }
    // Refuse a header that declares far more pixels than the file holds before anything is
    // allocated for them.
    if (least_file_bytes(bytes, size, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)) > size) {
        set_reason(why, "picture data shorter than its declared size");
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

int load_picture(const char* path, Picture& picture, std::string* why) {
    if (path == nullptr) {
        set_reason(why, "no file name");
        return RESULT_MISSING;
    }
    // A plain BMP of the largest picture holds 4 GiB of pixels plus row padding; anything
    // else is read by stb_image, which stops at 2 GiB anyway.
    std::vector<std::uint8_t> bytes;
    constexpr std::uint64_t limit = 2 * MAX_PICTURE_BYTES;
    struct stat st {};
    int read = RESULT_OK;
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        std::FILE* f = std::fopen(path, "rb");
        if (f == nullptr) {
            set_reason(why, std::strerror(errno));
            return RESULT_CANNOT_OPEN;
        }
        try {
            read = read_streamed_picture(f, bytes, limit, why);
        } catch (const std::bad_alloc&) {
            set_reason(why, "out of memory");
            read = RESULT_DOES_NOT_FIT;
        }
        std::fclose(f);
    } else {
        read = read_whole_file(path, bytes, limit, why);
    }
    if (read != RESULT_OK) return read;
    if (bytes.empty()) {
        set_reason(why, "empty file");
        return RESULT_DOES_NOT_FIT;
    }
    return decode_picture(bytes.data(), bytes.size(), picture, why);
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
        return 0;
    }
    return save_rgb_bmp(folder, name, picture.width, picture.height, picture.rgb.data(), Existing::REPLACE, why);
}

int save_picture(const Picture& picture, const std::string& path, std::string* why) {
    const FolderAndName where = split_path(path);
    OutputFolder folder;
    if (OutputFolder::open(where.folder, folder, why) != RESULT_OK) return picture.rgb.empty() ? RESULT_MISSING : 0;
    return save_picture(picture, folder, where.name, why);
}

}  // namespace kt
