#include "shell/open_files.h"

#include <cstring>

#include "codec/reader/extraction.h"
#include "codec/reader/scanner.h"
#include "core/results.h"

namespace kt {

bool holds_rectangles(const std::string& path) {
    // Loaded as an extraction loads it (what does not open like a BMP or PNG is refused from
    // its first bytes), small pictures laid on white included.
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
