#include "resources/resources.h"

#include <array>
#include <cstddef>

// Defined by the generated sources, one per asset file (see tools/embed.cmake).
namespace kt::embedded {
#define KT_EMBEDDED(name)                    \
    extern const std::uint8_t name##_data[]; \
    extern const std::size_t name##_size;
KT_EMBEDDED(music)
KT_EMBEDDED(logo)
KT_EMBEDDED(font_strip)
KT_EMBEDDED(icon1)
KT_EMBEDDED(icon2)
KT_EMBEDDED(icon3)
KT_EMBEDDED(icon4)
KT_EMBEDDED(icon5)
KT_EMBEDDED(icon6)
KT_EMBEDDED(icon7)
#undef KT_EMBEDDED
}  // namespace kt::embedded

namespace kt {

namespace {

// The sizes are read through pointers when a lookup runs, never copied into this table while
// the program starts, so the order in which the generated sources initialise does not matter.
struct ResourceEntry {
    int id;
    const std::uint8_t* data;
    const std::size_t* size;
};

const std::array<ResourceEntry, 10> resource_table{{
    {RESOURCE_MUSIC, embedded::music_data, &embedded::music_size},
    {RESOURCE_LOGO, embedded::logo_data, &embedded::logo_size},
    {RESOURCE_FONT_STRIP, embedded::font_strip_data, &embedded::font_strip_size},
    {ICON_APPLICATION, embedded::icon1_data, &embedded::icon1_size},
    {ICON_VOTE, embedded::icon2_data, &embedded::icon2_size},
    {ICON_NO, embedded::icon3_data, &embedded::icon3_size},
    {ICON_YES, embedded::icon4_data, &embedded::icon4_size},
    {ICON_RIDDLE, embedded::icon5_data, &embedded::icon5_size},
    {ICON_HERO, embedded::icon6_data, &embedded::icon6_size},
    {ICON_QUIT, embedded::icon7_data, &embedded::icon7_size},
}};

}  // namespace

std::span<const std::uint8_t> find_resource(int id) {
    for (const ResourceEntry& entry : resource_table) {
        if (entry.id == id) return {entry.data, *entry.size};
    }
    return {};
}

}  // namespace kt
