#include "resources/resources.h"

#include <cstddef>

// Defined by the generated sources, one per asset file (see tools/embed.cmake); the build's
// list of assets (CMakeLists.txt) gives asset_table.inc, one KT_ASSET(name, id) a line.
namespace kt::embedded {
#define KT_ASSET(name, id)                   \
    extern const std::uint8_t name##_data[]; \
    extern const std::size_t name##_size;
#include "asset_table.inc"
#undef KT_ASSET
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

const ResourceEntry resource_table[] = {
#define KT_ASSET(name, id) {id, embedded::name##_data, &embedded::name##_size},
#include "asset_table.inc"
#undef KT_ASSET
};

}  // namespace

std::span<const std::uint8_t> find_resource(int id) {
    for (const ResourceEntry& entry : resource_table) {
        if (entry.id == id) return {entry.data, *entry.size};
    }
    return {};
}

}  // namespace kt
