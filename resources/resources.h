// Assets built into the program: the music module, the logo, the font strip and the icons.
// Each is a file under resources/assets, turned into a byte array at build time and found
// again by the numeric id the rest of the program knows it by.
#pragma once

#include <cstdint>
#include <span>

namespace kt {

inline constexpr int RESOURCE_MUSIC = 1000;       // four-channel "M.K." module
inline constexpr int RESOURCE_LOGO = 1001;        // 128 x 128 DDS, DXT1, one mip level
inline constexpr int RESOURCE_FONT_STRIP = 1002;  // 1024 x 32 RGBA PNG
// Icons are PNG pictures with ids 1 to 7.
inline constexpr int ICON_APPLICATION = 1;  // 64 x 64, the program's own icon
inline constexpr int ICON_VOTE = 2;         // 64 x 64, the vote dialog
inline constexpr int ICON_NO = 3;           // 15 x 15, refusing buttons
inline constexpr int ICON_YES = 4;          // 15 x 15, accepting buttons
inline constexpr int ICON_RIDDLE = 5;       // 15 x 15, the riddle
inline constexpr int ICON_HERO = 6;         // 16 x 29, the heroes of the day
inline constexpr int ICON_QUIT = 7;         // 15 x 15, leaving the program

// The bytes of resource `id`, or an empty span when no resource has that id.
// The span points into the program's own image: it stays valid for the whole run
// and is never copied.
std::span<const std::uint8_t> find_resource(int id);

}  // namespace kt
