// The background music played through libopenmpt, as the program plays it.
#include "resources/resources.h"

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int RATE = 44100;

openmpt::module load_music() {
    const auto d = kt::find_resource(kt::RESOURCE_MUSIC);
    return openmpt::module(reinterpret_cast<const std::byte*>(d.data()), d.size());
}

// Renders `seconds` of audio, interleaved stereo.
std::vector<std::int16_t> render(openmpt::module& mod, double seconds) {
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> chunk(2 * 1024);
    const auto frames = static_cast<std::size_t>(seconds * RATE);
    while (out.size() / 2 < frames) {
        const std::size_t n = mod.read_interleaved_stereo(RATE, 1024, chunk.data());
        if (n == 0) break;
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(2 * n));
    }
    return out;
}

TEST(MusicPlayback, LoadsAsFourChannelsAndLastsOverAMinute) {
    openmpt::module mod = load_music();
    EXPECT_EQ(mod.get_num_channels(), 4);
    EXPECT_GE(mod.get_duration_seconds(), 60.0);
    EXPECT_LE(mod.get_duration_seconds(), 180.0);
}

// Over the whole first pass: never silent for long, never clipped.
TEST(MusicPlayback, IsAudibleThroughoutAndNeverClips) {
    openmpt::module mod = load_music();
    const std::vector<std::int16_t> audio = render(mod, mod.get_duration_seconds());
    ASSERT_FALSE(audio.empty());
    const std::size_t window = 2 * 4 * RATE;  // four seconds of stereo samples
    for (std::size_t start = 0; start + window <= audio.size(); start += window) {
        double sum = 0;
        for (std::size_t i = start; i < start + window; ++i) sum += double(audio[i]) * audio[i];
        EXPECT_GT(std::sqrt(sum / window), 1000.0) << "quiet from second " << start / (2 * RATE);
    }
    const auto loudest =
        std::max_element(audio.begin(), audio.end(), [](auto a, auto b) { return std::abs(a) < std::abs(b); });
    EXPECT_LT(std::abs(*loudest), 32767);
}

// The intro plays once; after the last pattern the song goes on from the first verse.
TEST(MusicPlayback, LoopsBackPastTheIntro) {
    openmpt::module mod = load_music();
    mod.set_repeat_count(-1);
    const double first_pass = mod.get_duration_seconds();
    const std::vector<std::int16_t> audio = render(mod, first_pass + 1.0);
    EXPECT_GE(audio.size() / 2, static_cast<std::size_t>((first_pass + 0.9) * RATE));
    EXPECT_EQ(mod.get_current_order(), 2);
}

}  // namespace
