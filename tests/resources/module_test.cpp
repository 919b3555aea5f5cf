// The background music as a file: a four-channel module whose beat instruments really play.
#include "resources/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>

namespace {

// The fixed layout of a 31-sample module.
constexpr std::size_t SAMPLE_HEADERS = 20;      // after the 20-byte title
constexpr std::size_t SAMPLE_HEADER_SIZE = 30;  // name 22, length, finetune, volume, loop start, loop length
constexpr std::size_t SONG_LENGTH = 950;
constexpr std::size_t ORDERS = 952;
constexpr std::size_t TAG = 1080;
constexpr std::size_t PATTERNS = 1084;
constexpr std::size_t PATTERN_SIZE = 64 * 4 * 4;  // rows x channels x bytes a cell

unsigned u16be(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<unsigned>(d[at]) << 8 | d[at + 1];
}

// Bytes of sample slot 1..31.
std::size_t sample_bytes(std::span<const std::uint8_t> d, int slot) {
    return 2u * u16be(d, SAMPLE_HEADERS + (slot - 1) * SAMPLE_HEADER_SIZE + 22);
}

std::size_t pattern_count(std::span<const std::uint8_t> d) {
    return 1u + *std::max_element(d.begin() + ORDERS, d.begin() + ORDERS + 128);
}

// The sample numbers that start a note somewhere in the played patterns.
std::set<int> instruments_with_notes(std::span<const std::uint8_t> d) {
    std::set<int> used;
    for (unsigned i = 0; i < d[SONG_LENGTH]; ++i) {
        const std::size_t pattern = PATTERNS + d[ORDERS + i] * PATTERN_SIZE;
        for (std::size_t cell = pattern; cell < pattern + PATTERN_SIZE; cell += 4) {
            const unsigned period = (d[cell] & 0x0Fu) << 8 | d[cell + 1];
            const int sample = (d[cell] & 0xF0) | d[cell + 2] >> 4;
            if (period != 0 && sample != 0) used.insert(sample);
        }
    }
    return used;
}

TEST(MusicModule, IsAFourChannelModuleWhoseSizeAddsUp) {
    const auto d = kt::find_resource(kt::RESOURCE_MUSIC);
    ASSERT_GT(d.size(), PATTERNS);
    EXPECT_EQ(std::string(d.begin() + TAG, d.begin() + TAG + 4), "M.K.");
    const unsigned song_length = d[SONG_LENGTH];
    EXPECT_GE(song_length, 1u);
    EXPECT_LE(song_length, 128u);
    // Title, headers, patterns and samples account for every byte: a wrong channel count,
    // pattern size or sample length would not.
    std::size_t expected = PATTERNS + pattern_count(d) * PATTERN_SIZE;
    for (int slot = 1; slot <= 31; ++slot) expected += sample_bytes(d, slot);
    EXPECT_EQ(d.size(), expected);
}

TEST(MusicModule, SampleHeadersAreValid) {
    const auto d = kt::find_resource(kt::RESOURCE_MUSIC);
    for (int slot = 1; slot <= 31; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        const std::size_t h = SAMPLE_HEADERS + (slot - 1) * SAMPLE_HEADER_SIZE;
        EXPECT_LE(d[h + 25], 64u);  // volume
        const std::size_t loop_start = 2u * u16be(d, h + 26);
        const std::size_t loop_length = 2u * u16be(d, h + 28);
        if (loop_length > 2) {
            EXPECT_LE(loop_start + loop_length, sample_bytes(d, slot));
        }
    }
}

// The panel moves on notes of instruments 1, 3, 4, 6, 10 and 13: each must play, and have
// a sound. The melody sits on other instruments.
TEST(MusicModule, BeatInstrumentsAndMelodyAllPlay) {
    const auto d = kt::find_resource(kt::RESOURCE_MUSIC);
    const std::set<int> used = instruments_with_notes(d);
    const std::set<int> beat = {1, 3, 4, 6, 10, 13};
    for (int instrument : beat) {
        EXPECT_TRUE(used.count(instrument)) << "beat instrument " << instrument << " never plays";
    }
    int melodic = 0;
    for (int instrument : used) {
        EXPECT_GT(sample_bytes(d, instrument), 2u) << "instrument " << instrument << " is empty";
        if (!beat.count(instrument)) ++melodic;
    }
    EXPECT_GE(melodic, 3) << "bass, lead and chords need instruments of their own";
}

}  // namespace
