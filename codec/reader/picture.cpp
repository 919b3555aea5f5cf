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

#include <SOIL/SOIL.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "codec/writer/container_header.h"
#include "codec/writer/file_length.h"
#include "codec/writer/results.h"

namespace kt {
namespace {

// Byte indices of a picture are 32-bit.
constexpr std::uint64_t MAX_PICTURE_BYTES = 0xFFFFFFFFull;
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
    if (size >= 18 && b[0] == 'B' && b[1] == 'M') {
        // Whatever the compression field says, stb_image reads pixels uncompressed (it refuses
        // run-length ones), so every row must be there. A file too short to give its bit count
        // counts one bit a pixel, the fewest any picture takes.
        const std::uint32_t info_size = load_u32le(b + 14);
        const std::size_t bits_at = info_size == 12 ? 24 : 28;
        std::uint64_t bits = size >= bits_at + 2 ? load_u16le(b + bits_at) : 1;
        if (bits == 0) bits = 1;
        const std::uint64_t row = (w * bits + 31) / 32 * 4;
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
    if (size < 54 || b[0] != 'B' || b[1] != 'M') return false;
    const std::uint32_t pixels_at = load_u32le(b + 10);
    const std::uint32_t info_size = load_u32le(b + 14);
    const auto width = static_cast<std::int32_t>(load_u32le(b + 18));
    const auto signed_height = static_cast<std::int32_t>(load_u32le(b + 22));
    const std::uint32_t bits = load_u16le(b + 28);
    const std::uint32_t compression = load_u32le(b + 30);
    if (info_size < 40 || info_size > 124 || bits != 24 || compression != 0) return false;
    if (width <= 0 || signed_height == 0 || signed_height == INT32_MIN) return false;
    if (std::uint64_t{pixels_at} < 14ull + info_size) return false;
    const bool top_down = signed_height < 0;
    const std::uint64_t w = static_cast<std::uint64_t>(width);
    const std::uint64_t h = static_cast<std::uint64_t>(top_down ? -std::int64_t{signed_height} : signed_height);
    if (3 * w * h > MAX_PICTURE_BYTES) return false;
    const std::uint64_t row = (3 * w + 3) / 4 * 4;
    if (pixels_at + row * (h - 1) + 3 * w > size) return false;

    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(3 * w * h));
    for (std::uint64_t y = 0; y < h; ++y) {
        const std::uint8_t* in = b + pixels_at + row * (top_down ? y : h - 1 - y);
        std::uint8_t* out = rgb.data() + 3 * w * y;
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
    const std::uint64_t rgb_bytes = 3ull * static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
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
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        set_reason(why, std::strerror(errno));
        return RESULT_CANNOT_OPEN;
    }
    const std::int64_t length = file_length(f);
    std::vector<std::uint8_t> bytes;
    // A plain BMP of the largest picture holds 4 GiB of pixels plus row padding; anything
    // else is read by stb_image, which stops at 2 GiB anyway.
    bool ok = length > 0 && static_cast<std::uint64_t>(length) <= 2 * MAX_PICTURE_BYTES;
    if (!ok) set_reason(why, length == 0 ? "empty file" : "cannot read the file's length, or too large");
    if (ok) {
        try {
            bytes.resize(static_cast<std::size_t>(length));
            ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
            if (!ok) set_reason(why, "read error");
        } catch (const std::bad_alloc&) {
            set_reason(why, "out of memory");
            ok = false;
        }
    }
    std::fclose(f);
    if (!ok) return length == 0 ? RESULT_DOES_NOT_FIT : RESULT_CANNOT_OPEN;
    return decode_picture(bytes.data(), bytes.size(), picture, why);
}

int assemble_pictures(std::vector<Picture> pictures, Picture& out) {
    if (pictures.empty()) return RESULT_MISSING;
    for (const Picture& p : pictures) {
        if (p.width == 0 || p.height == 0 || p.rgb.size() != 3ull * p.width * p.height) return RESULT_MISSING;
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
    if (3 * width * height > MAX_PICTURE_BYTES) return RESULT_DOES_NOT_FIT;

    Picture result;
    result.width = static_cast<std::uint32_t>(width);
    result.height = static_cast<std::uint32_t>(height);
    try {
        result.rgb.assign(static_cast<std::size_t>(3 * width * height), 0xFF);
    } catch (const std::bad_alloc&) {
        return RESULT_DOES_NOT_FIT;
    }
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = pictures[i];
        const std::size_t row_bytes = 3ull * p.width;
        for (std::uint32_t r = 0; r < p.height; ++r) {
            const std::size_t to = static_cast<std::size_t>(((places[i].y + r) * width + places[i].x) * 3);
            std::memcpy(result.rgb.data() + to, p.rgb.data() + r * row_bytes, row_bytes);
        }
        pictures[i].rgb = {};  // give memory back as we go
    }
    out = std::move(result);
    return 0;
}

int save_picture(const Picture& picture, const char* path) {
    if (path == nullptr || picture.rgb.empty()) return -1;
    if (picture.width > INT_MAX || picture.height > INT_MAX ||
        picture.rgb.size() < 3ull * picture.width * picture.height) {
        return 0;
    }
    return SOIL_save_image(path, SOIL_SAVE_TYPE_BMP, static_cast<int>(picture.width), static_cast<int>(picture.height),
                           3, picture.rgb.data()) != 0
               ? 1
               : 0;
}

}  // namespace kt
