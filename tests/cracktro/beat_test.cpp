/*
 * Tests the cracktro's beat timer, a shared atomic float that advance_beat_timer raises by each
 * frame's step and that on_music_sync pulls back when the music plays a beat. The pure rule is
 * checked first, then the timer's use from two threads at once, then real playback of built MOD
 * songs and the built-in music through a dummy SDL audio driver. Each music test must call
 * music_init before music_load, and init_cracktro_music after loading, since init resets the
 * timer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

#include "cracktro/beat.h"
#include "music/music.h"
#include "resources/resources.h"
#include "tests/music/mod_builder.h"

namespace {

using namespace kt;

// A beat strictly inside 0.2 to 0.5 s takes 0.2 off the timer, so 0.35 becomes 0.15; any other
// value, NaN and negatives included, resets it to 0.
TEST(Beat, PullBackRule) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float before;
        float after;
    } cases[] = {
        {0.35f, 0.15f}, {0.45f, 0.25f}, {0.2001f, 0.0001f}, {0.2f, 0.0f},  // both bounds are left out
        {0.5f, 0.0f},   {0.15f, 0.0f},  {0.0f, 0.0f},       {0.6f, 0.0f}, {3.0f, 0.0f}, {nan, 0.0f}, {-0.3f, 0.0f},
    };
    for (const Case& c : cases) {
        beat_timer.store(c.before);
        on_music_sync(1, 0, nullptr);
        EXPECT_NEAR(beat_timer.load(), c.after, 1e-6) << "from " << c.before;
    }
}

TEST(Beat, FrameStepsAndBeatsTogether) {
    // Two beats 0.1 s apart: the first finds the timer far from the last beat and resets
    // it, the second finds 0.1 and resets it again.
    beat_timer.store(1.7f);
    on_music_sync(0, 0, nullptr);
    EXPECT_EQ(beat_timer.load(), 0.0f);
    advance_beat_timer(0.1f);
    on_music_sync(0, 0, nullptr);
    EXPECT_EQ(beat_timer.load(), 0.0f);
    // A long step (a modal dialog held the loop) is applied whole.
    advance_beat_timer(30.0f);
    EXPECT_EQ(beat_timer.load(), 30.0f);
}

// Each partial sum is a multiple of 1/1024 below 2^24/1024, so the expected 390.625 is exact and a
// lost update cannot be hidden by rounding.
TEST(Beat, NoStepIsLostBetweenThreads) {
    // Steps of 1/1024 add up exactly in a float, so any update lost to a race shows.
    constexpr int STEPS = 200000;
    beat_timer.store(0.0f);
    std::atomic<int> ready{0};
    auto advance = [&ready] {
        ++ready;
        // Spin until both threads are ready so that their loops overlap.
        while (ready.load() < 2) {}
        for (int i = 0; i < STEPS; ++i) advance_beat_timer(1.0f / 1024);
    };
    std::thread other(advance);
    advance();
    other.join();
    EXPECT_EQ(beat_timer.load(), 2.0f * STEPS / 1024);
}

class BeatMusic : public ::testing::Test {
  protected:
    // The dummy driver lets music play with no sound device.
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    void TearDown() override { music_free(); }
};

// One note of `instrument` on the third row; the song ends after four rows of 20 ms.
std::vector<std::uint8_t> one_note(std::uint8_t instrument) {
    kttest::ModBuilder m;
    for (int i = 0; i < 15; ++i) m.add_square();
    kttest::ModPattern p{};
    // Speed 2 and tempo 250 give ticks of 10 ms, so each row lasts 20 ms.
    p[0][0] = kttest::ModCell{0, 0, 0xF, 2};
    p[0][1] = kttest::ModCell{0, 0, 0xF, 250};
    p[2][2] = kttest::ModCell{instrument, kttest::G1, 0, 0};
    // A pattern break with a single order ends the song after row 3.
    p[3][3] = kttest::ModCell{0, 0, 0xD, 0};
    m.patterns = {p};
    m.orders = {0};
    return m.build();
}

TEST_F(BeatMusic, OnlyTheSixBeatInstrumentsMoveTheTimer) {
    for (std::uint8_t instrument = 1; instrument <= 15; ++instrument) {
        bool beat = instrument == 1 || instrument == 3 || instrument == 4 || instrument == 6 || instrument == 10 ||
                    instrument == 13;
        std::vector<std::uint8_t> mod = one_note(instrument);
        ASSERT_TRUE(music_init(MUSIC_DEFAULT_DEVICE, MUSIC_FREQUENCY));
        ASSERT_TRUE(music_load(mod, 0));
        beat_timer.store(5.0f);
        // init_cracktro_music resets the timer, so the test raises it only afterwards.
        init_cracktro_music();
        EXPECT_EQ(beat_timer.load(), 0.0f) << "init resets the timer";
        beat_timer.store(100.0f);
        ASSERT_TRUE(music_play());
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (music_is_active() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The loop above stops after five seconds if the song never ends.
        ASSERT_FALSE(music_is_active());
        EXPECT_EQ(beat_timer.load(), beat ? 0.0f : 100.0f) << "instrument " << int{instrument};
        music_free();
    }
}

TEST_F(BeatMusic, BuiltInMusicBeats) {
    ASSERT_TRUE(music_init(MUSIC_DEFAULT_DEVICE, MUSIC_FREQUENCY));
    ASSERT_TRUE(music_load(find_resource(RESOURCE_MUSIC), MUSIC_LOOP));
    ASSERT_TRUE(music_play());
    init_cracktro_music();
    beat_timer.store(100.0f);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (beat_timer.load() >= 100.0f && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_LT(beat_timer.load(), 100.0f) << "no beat in five seconds";
}

TEST(BeatSilent, WithoutMusicTheSyncsAreSimplyNotSet) {
    // An unknown driver makes music_init fail, which shows that init_cracktro_music and
    // advance_beat_timer still work without music.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(music_init(MUSIC_DEFAULT_DEVICE, MUSIC_FREQUENCY));
    beat_timer.store(2.0f);
    init_cracktro_music();
    EXPECT_EQ(beat_timer.load(), 0.0f);
    advance_beat_timer(0.25f);
    EXPECT_EQ(beat_timer.load(), 0.25f);
    music_free();
}

}  // namespace
