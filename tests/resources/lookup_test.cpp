/*
 * Checks the resource lookup: each known id gives bytes with its file's signature, ids 1 to 7 give
 * separate data, every embedded array equals its file in the assets directory, unknown ids give an
 * empty span, and repeated calls give the same pointer and size.
 */
#include "resources/resources.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

bool has_bytes_at(std::span<const std::uint8_t> data, std::size_t offset, const std::string& text) {
    // The size check comes before memcmp so it never reads past the span; an empty span fails for
    // any non-empty signature.
    return data.size() >= offset + text.size() && std::memcmp(data.data() + offset, text.data(), text.size()) == 0;
}

// Every id finds the file of its kind: a mix-up in the lookup table shows here.
TEST(ResourceLookup, EachIdGivesItsOwnFile) {
    const std::string png = "\x89PNG\r\n\x1a\n";
    struct Case {
        int id;
        std::size_t offset;
        std::string signature;
    } cases[] = {
        {1000, 1080, "M.K."}, {1001, 0, "DDS "}, {1002, 0, png}, {1, 0, png}, {2, 0, png},
        {3, 0, png},          {4, 0, png},       {5, 0, png},    {6, 0, png}, {7, 0, png},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id));
        EXPECT_TRUE(has_bytes_at(kt::find_resource(c.id), c.offset, c.signature));
    }
    // The PNG files differ from one another (no id points at another id's bytes).
    for (int a = 1; a <= 7; ++a) {
        for (int b = a + 1; b <= 7; ++b) {
            // Compares the data pointers, not the bytes, so two ids sharing one array fail.
            EXPECT_NE(kt::find_resource(a).data(), kt::find_resource(b).data()) << a << " " << b;
        }
    }
}

// The build's byte arrays hold the asset files exactly, whatever their length.
TEST(ResourceLookup, BytesAreTheAssetFilesExactly) {
    const std::pair<int, const char*> files[] = {
        {1000, "music.mod"}, {1001, "logo.dds"}, {1002, "font_strip.png"}, {1, "icon1.png"}, {2, "icon2.png"},
        {3, "icon3.png"},    {4, "icon4.png"},   {5, "icon5.png"},         {6, "icon6.png"}, {7, "icon7.png"},
    };
    for (const auto& [id, name] : files) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> expected = kttest::read_file(std::string(KT_ASSETS_DIR) + "/" + name);
        const auto embedded = kt::find_resource(id);
        // Without this, an empty file and an empty span would compare equal and pass.
        ASSERT_FALSE(expected.empty());
        // The four-iterator std::equal also compares lengths, so a cut or padded array fails.
        EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), expected.begin(), expected.end()));
    }
}

TEST(ResourceLookup, UnknownIdsGiveNothing) {
    // Ids just outside the known ranges: 0 and 8 around 1..7, 999 and 1003 around 1000..1002.
    for (int id : {0, 8, -1, 999, 1003, 32514, 100}) {
        EXPECT_TRUE(kt::find_resource(id).empty()) << id;
    }
}

TEST(ResourceLookup, GivesTheSameBytesEveryTimeWithoutCopying) {
    const auto first = kt::find_resource(kt::RESOURCE_MUSIC);
    const auto second = kt::find_resource(kt::RESOURCE_MUSIC);
    EXPECT_EQ(first.data(), second.data());
    EXPECT_EQ(first.size(), second.size());
}

}  // namespace
