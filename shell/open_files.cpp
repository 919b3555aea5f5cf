#include "shell/open_files.h"

#include <cstdio>
#include <cstring>

#include "codec/reader/extraction.h"
#include "codec/reader/scanner.h"
#include "core/results.h"

namespace kt {

bool holds_rectangles(const std::string& path) {
    // The two kinds the reader decodes, known by their first bytes.
    static constexpr unsigned char kBmp[] = {'B', 'M'};
    static constexpr unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    unsigned char head[sizeof kPng] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    const bool bmp = got >= sizeof kBmp && std::memcmp(head, kBmp, sizeof kBmp) == 0;
    const bool png = got == sizeof kPng && std::memcmp(head, kPng, sizeof kPng) == 0;
    if (!bmp && !png) return false;

    // Loaded as an extraction loads it, small pictures laid on white included.
    PictureFiles source({path});
    Picture picture;
    std::string why;
    if (source.load(0, picture, why) != RESULT_OK) return false;
    PlaceList places;
    return scan_places(picture.rgb.data(), picture.width, picture.height, places) > 0;
}

std::string file_uri_list(const std::vector<std::string>& paths) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string list;
    for (const std::string& path : paths) {
        list += "file://";
        for (const char c : path) {
            const auto byte = static_cast<unsigned char>(c);
            const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                               (byte >= '0' && byte <= '9') || std::strchr("/-_.~", byte) != nullptr;
            if (plain && byte != 0) {
                list += c;
            } else {
                list += '%';
                list += kHex[byte >> 4];
                list += kHex[byte & 15];
            }
        }
        list += "\r\n";
    }
    return list;
}

}  // namespace kt
