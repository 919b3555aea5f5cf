// The module player through SDL's real audio path: the dummy driver plays in real time and
// the disk driver writes what would be heard to a file.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "music/music.h"
#include "resources/resources.h"
#include "tests/music/mod_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kt;
using kttest::ModBuilder;
using kttest::ModCell;
using kttest::ModPattern;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t SET_SPEED = 0xF;  // below 0x20 ticks a row, from 0x20 up the tempo
constexpr std::uint8_t PATTERN_BREAK = 0xD;

// Waits for `done` at most `limit`, looking every 5 ms.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(8)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Two ticks a row at tempo 250: a row lasts 20 ms. Set on the first row of a pattern.
void fast_rows(ModPattern& p) {
    p[0][0].effect = SET_SPEED;
    p[0][0].param = 2;
    p[0][1].effect = SET_SPEED;
    p[0][1].param = 250;
}

ModBuilder with_samples(std::size_t count) {
    ModBuilder m;
    for (std::size_t i = 0; i < count; ++i) m.add_square(256 + 64 * i, 16 + 4 * (i % 8));
    return m;
}

// One sync's calls, collected on the audio thread.
struct Recorder {
    std::mutex lock;
    std::map<MusicSync, std::vector<std::uint32_t>> calls;     // handle -> data of each call
    std::map<MusicSync, std::vector<std::uint32_t>> heard_at;  // the player's position then

    static void proc(MusicSync handle, std::uint32_t data, void* user) {
        auto* r = static_cast<Recorder*>(user);
        std::uint32_t position = music_get_position();
        std::lock_guard<std::mutex> g(r->lock);
        r->calls[handle].push_back(data);
        r->heard_at[handle].push_back(position);
    }
    std::size_t count(MusicSync handle) {
        std::lock_guard<std::mutex> g(lock);
        return calls[handle].size();
    }
};

MusicSync sync_on(std::uint16_t instrument, Recorder& r, std::uint16_t note = 0xFFFF) {
    return music_set_sync(SYNC_INSTRUMENT, std::uint32_t{note} << 16 | instrument, Recorder::proc, &r);
}

class Music : public ::testing::Test {
  protected:
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    void TearDown() override { music_free(); }
};

// Two orders. The first plays rows 0 to 31 of pattern 0 (a break on row 31 skips the rest),
// the second rows 0 to 15 of pattern 1, where a break ends the song. Instrument 1 plays on
// rows 0, 4 (a note without an instrument number repeats the channel's last one) and 31;
// row 8 switches channel 0 to instrument 2 without a note, which starts nothing; rows 40
// and 50, behind the break, are never played.
Bytes counting_module() {
    ModBuilder m = with_samples(17);
    ModPattern p0{};
    fast_rows(p0);
    p0[0][0] = ModCell{1, kttest::C1, SET_SPEED, 2};
    p0[0][1] = ModCell{2, kttest::E1, SET_SPEED, 250};
    p0[0][2] = ModCell{3, kttest::G1, 0, 0};
    p0[0][3] = ModCell{17, kttest::C2, 0, 0};
    p0[4][0] = ModCell{0, kttest::C1, 0, 0};
    p0[8][0] = ModCell{2, 0, 0, 0};
    p0[12][0] = ModCell{0, kttest::D1, 0, 0};
    p0[16][2] = ModCell{3, kttest::C1, 0, 0};
    p0[31][0] = ModCell{1, kttest::C1, 0, 0};
    p0[31][3] = ModCell{0, 0, PATTERN_BREAK, 0};
    p0[40][0] = ModCell{1, kttest::C1, 0, 0};
    p0[50][1] = ModCell{4, kttest::C1, 0, 0};
    ModPattern p1{};
    p1[0][0] = ModCell{0, kttest::C1, 0, 0};  // channel 0 still holds instrument 1
    p1[0][3] = ModCell{3, kttest::C3, 0, 0};
    p1[8][1] = ModCell{0, kttest::E1, 0, 0};  // channel 1 still holds instrument 2
    p1[15][1] = ModCell{1, kttest::C1, 0, 0};
    p1[15][3] = ModCell{0, 0, PATTERN_BREAK, 0};
    p1[20][2] = ModCell{4, kttest::C1, 0, 0};
    m.patterns = {p0, p1};
    m.orders = {0, 1};
    return m.build();
}

TEST_F(Music, SyncsFireOncePerNoteOfTheirInstrument) {
    Bytes mod = counting_module();
    ASSERT_TRUE(music_init(MUSIC_DEFAULT_DEVICE, MUSIC_FREQUENCY));
    ASSERT_TRUE(music_load(mod, 0));
    Recorder r;
    MusicSync one = sync_on(1, r);
    MusicSync one_again = sync_on(1, r);
    MusicSync two = sync_on(2, r);
    MusicSync three_any = sync_on(3, r);
    MusicSync three_c3 = sync_on(3, r, 73);  // ProTracker C-3
    MusicSync four = sync_on(4, r);          // only behind the breaks
    MusicSync seventeen = sync_on(17, r);    // its number needs the high nibble
    for (MusicSync s : {one, one_again, two, three_any, three_c3, four, seventeen}) ASSERT_NE(s, 0u);
    ASSERT_TRUE(music_play());
    ASSERT_TRUE(wait_for([] { return !music_is_active(); }));

    struct Expect {
        const char* what;
        MusicSync sync;
        std::size_t calls;
    } table[] = {
        {"instrument 1", one, 5},
        {"a second sync on instrument 1", one_again, 5},
        {"instrument 2, twice from the channel's last instrument", two, 3},
        {"instrument 3, any note", three_any, 3},
        {"instrument 3, note C-3 only", three_c3, 1},
        {"instrument 4, only in rows never played", four, 0},
        {"instrument 17", seventeen, 1},
    };
    for (const Expect& e : table) EXPECT_EQ(r.count(e.sync), e.calls) << e.what;

    EXPECT_EQ(music_get_position(), 1u | 15u << 16) << "the song ends on order 1, row 15";
    std::lock_guard<std::mutex> g(r.lock);
    ASSERT_EQ(r.calls[three_c3].size(), 1u);
    EXPECT_EQ(r.calls[three_c3][0], 73u | 3u << 16) << "note C-3 on channel 3";
    // Each call comes while the row of its note is being rendered, in playing order.
    auto at = [](std::uint32_t order, std::uint32_t row) { return order | row << 16; };
    EXPECT_EQ(r.heard_at[one], (std::vector<std::uint32_t>{at(0, 0), at(0, 4), at(0, 31), at(1, 0), at(1, 15)}));
    EXPECT_EQ(r.heard_at[two], (std::vector<std::uint32_t>{at(0, 0), at(0, 12), at(1, 8)}));
}

TEST_F(Music, LoopedModuleKeepsPlayingAndSyncing) {
    // Eight rows (160 ms) with one note of instrument 1, then back to the start.
    ModBuilder m = with_samples(1);
    ModPattern p{};
    fast_rows(p);
    p[0][2] = ModCell{1, kttest::C2, 0, 0};
    p[7][3] = ModCell{0, 0, PATTERN_BREAK, 0};
    m.patterns = {p};
    m.orders = {0};
    Bytes mod = m.build();

    ASSERT_TRUE(music_init(MUSIC_DEFAULT_DEVICE, MUSIC_FREQUENCY));
    ASSERT_TRUE(music_load(mod, MUSIC_LOOP));
    Recorder r;
    MusicSync one = sync_on(1, r);
    ASSERT_TRUE(music_play());
    EXPECT_TRUE(wait_for([&] { return r.count(one) >= 4; })) << "calls: " << r.count(one);
    EXPECT_TRUE(music_is_active());

    // Paused, nothing fires; playing again, it goes on.
    music_stop();
    EXPECT_FALSE(music_is_active());
    std::size_t paused_at = r.count(one);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(r.count(one), paused_at);
    ASSERT_TRUE(music_play());
    EXPECT_TRUE(wait_for([&] { return r.count(one) > paused_at; }));
}

// Anything that is not a module fails to load, and the player stays silent and harmless.
TEST_F(Music, NotAModuleFailsToLoad) {
    Bytes good = counting_module();
    Bytes text(300, 'x');
    Bytes zeros(4000, 0);
    Bytes header_only(good.begin(), good.begin() + 600);
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {{"nothing", {}}, {"text", text}, {"zeros", zeros}, {"a cut header", header_only}};

    ASSERT_TRUE(music_init(MUSIC_DEFAULT_DEVICE, MUSIC_FREQUENCY));
    for (const Case& c : cases) {
        // A module that loaded and played before is replaced by nothing.
        ASSERT_TRUE(music_load(good, MUSIC_LOOP));
        ASSERT_TRUE(music_play());
        EXPECT_FALSE(music_load(c.bytes, MUSIC_LOOP)) << c.what;
        EXPECT_FALSE(music_play()) << c.what;
        EXPECT_FALSE(music_is_active()) << c.what;
        Recorder r;
        EXPECT_EQ(sync_on(1, r), 0u) << c.what;
    }
}

TEST_F(Music, SyncsThatCannotBeSet) {
    Recorder r;
    EXPECT_EQ(sync_on(1, r), 0u) << "before init";
    ASSERT_TRUE(music_init(MUSIC_DEFAULT_DEVICE, MUSIC_FREQUENCY));
    EXPECT_EQ(sync_on(1, r), 0u) << "no module loaded";
    ASSERT_TRUE(music_load(counting_module(), 0));
    EXPECT_EQ(music_set_sync(2, 1, Recorder::proc, &r), 0u) << "unknown type";
    EXPECT_EQ(music_set_sync(SYNC_INSTRUMENT, 0xFFFF0000u, Recorder::proc, &r), 0u) << "instrument 0";
    EXPECT_EQ(music_set_sync(SYNC_INSTRUMENT, 0xFFFF0001u, nullptr, &r), 0u) << "no procedure";
    EXPECT_NE(sync_on(1, r), 0u);
}

TEST_F(Music, WithoutADeviceEveryCallIsHarmless) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    Bytes mod = counting_module();
    Recorder r;
    EXPECT_FALSE(music_init(MUSIC_DEFAULT_DEVICE, MUSIC_FREQUENCY));
    EXPECT_FALSE(music_load(mod, MUSIC_LOOP));
    EXPECT_FALSE(music_play());
    EXPECT_EQ(sync_on(1, r), 0u);
    music_stop();
    EXPECT_FALSE(music_is_active());
    EXPECT_EQ(music_get_position(), 0xFFFFFFFFu);
    music_free();
    music_free();
}

// Whatever a sound library would print on a machine without a sound card is kept off the
// program's standard output and standard error.
TEST_F(Music, WithoutASoundCardNothingIsPrinted) {
    kttest::TempDir dir;
    std::string path = (dir / "printed.txt").string();
    setenv("SDL_AUDIODRIVER", "alsa", 1);  // complains on standard error when it finds no card
    std::fflush(stdout);
    std::fflush(stderr);
    int out = dup(1);
    int err = dup(2);
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, 1);
    dup2(file, 2);
    if (music_init(MUSIC_DEFAULT_DEVICE, MUSIC_FREQUENCY))
        music_load(Bytes(100, 'x'), 0);  // a machine that has one: still nothing to say
    music_play();
    music_free();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    close(file);
    Bytes printed = kttest::read_file(path);
    EXPECT_EQ(std::string(printed.begin(), printed.end()), "");
}

TEST_F(Music, InitOnlyOnce) {
    ASSERT_TRUE(music_init(MUSIC_DEFAULT_DEVICE, MUSIC_FREQUENCY));
    EXPECT_FALSE(music_init(MUSIC_DEFAULT_DEVICE, MUSIC_FREQUENCY));
    EXPECT_TRUE(music_load(counting_module(), 0)) << "the first player still works";
    music_free();
    EXPECT_FALSE(music_init(MUSIC_DEFAULT_DEVICE, 0)) << "no frequency";
    EXPECT_FALSE(music_init(99, MUSIC_FREQUENCY)) << "no such device";
    EXPECT_TRUE(music_init(MUSIC_DEFAULT_DEVICE, MUSIC_FREQUENCY)) << "again after free";
}

// What reaches the device, through SDL's disk driver.
class MusicOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", out_.c_str(), 1);
    }
    void TearDown() override { music_free(); }

    // Plays `bytes` for a quarter of a second; gives what the device received.
    Bytes play(const Bytes& bytes, bool* loaded) {
        EXPECT_TRUE(music_init(MUSIC_DEFAULT_DEVICE, MUSIC_FREQUENCY));
        *loaded = music_load(bytes, MUSIC_LOOP);
        if (*loaded) music_play();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        music_free();
        return kttest::read_file(out_);
    }

    kttest::TempDir dir_;
    std::string out_ = (dir_ / "out.raw").string();
};

bool all_zero(const Bytes& b) {
    for (std::uint8_t v : b)
        if (v != 0) return false;
    return true;
}

TEST_F(MusicOutput, AModuleIsHeardAndAFailedLoadIsSilent) {
    bool loaded = false;
    Bytes heard = play(counting_module(), &loaded);
    EXPECT_TRUE(loaded);
    ASSERT_GT(heard.size(), 4096u);
    EXPECT_FALSE(all_zero(heard));

    Bytes silent = play(Bytes(500, 'x'), &loaded);
    EXPECT_FALSE(loaded);
    ASSERT_GT(silent.size(), 4096u) << "the device ran";
    EXPECT_TRUE(all_zero(silent));
}

// The module built into the program, walked row by row the way it plays: orders in turn,
// 64 rows a pattern, following position jumps (Bxx), pattern breaks (Dxx) and pattern loops
// (E6x); each note cell counts for its instrument, or for the channel's last one.
struct ModWalk {
    std::array<std::size_t, 32> notes{};  // per instrument
    bool reached = false;
};

ModWalk walk_until(const Bytes& mod, std::uint32_t order_stop, std::uint32_t row_stop) {
    ModWalk w;
    std::size_t song_length = mod[950];
    std::array<std::uint8_t, 4> last{};
    std::array<int, 4> loop_row{};
    std::array<int, 4> loop_left{};
    std::size_t order = 0;
    int row = 0;
    for (int guard = 0; guard < 100000 && order < song_length; ++guard) {
        std::size_t pattern = mod[952 + order];
        std::size_t next_order = order;
        int next_row = row + 1;
        bool jump = false;
        for (std::size_t ch = 0; ch < 4; ++ch) {
            std::size_t at = 1084 + pattern * 1024 + static_cast<std::size_t>(row) * 16 + ch * 4;
            std::uint8_t sample = (mod[at] & 0xF0) | (mod[at + 2] >> 4);
            unsigned period = (mod[at] & 0x0Fu) << 8 | mod[at + 1];
            unsigned effect = mod[at + 2] & 0x0Fu;
            unsigned param = mod[at + 3];
            if (sample != 0) last[ch] = sample;
            if (period != 0 && last[ch] != 0) ++w.notes[last[ch]];
            if (effect == 0xB) {
                next_order = param;
                next_row = jump ? next_row : 0;
                jump = true;
            } else if (effect == 0xD) {
                if (!jump) next_order = order + 1;
                next_row = static_cast<int>((param >> 4) * 10 + (param & 0xF));
                if (next_row > 63) next_row = 0;
                jump = true;
            } else if (effect == 0xE && (param >> 4) == 6) {
                if ((param & 0xF) == 0) {
                    loop_row[ch] = row;
                } else if (loop_left[ch] == 0 || --loop_left[ch] > 0) {
                    if (loop_left[ch] == 0) loop_left[ch] = static_cast<int>(param & 0xF);
                    next_row = loop_row[ch];
                }
            }
        }
        if (order == order_stop && static_cast<std::uint32_t>(row) == row_stop) {
            w.reached = true;
            return w;
        }
        if (!jump && next_row > 63) {
            next_order = order + 1;
            next_row = 0;
        }
        order = next_order;
        row = next_row;
    }
    return w;
}

TEST_F(Music, BuiltInModuleSyncsFollowItsPatterns) {
    std::span<const std::uint8_t> res = find_resource(RESOURCE_MUSIC);
    ASSERT_GT(res.size(), 1084u);
    Bytes mod(res.begin(), res.end());
    ASSERT_EQ(std::string(mod.begin() + 1080, mod.begin() + 1084), "M.K.");

    ASSERT_TRUE(music_init(MUSIC_DEFAULT_DEVICE, MUSIC_FREQUENCY));
    ASSERT_TRUE(music_load(res, MUSIC_LOOP));
    // The six instruments that mark the beat; counts per instrument.
    const std::array<std::uint16_t, 6> beat = {1, 3, 6, 10, 4, 13};
    Recorder r;
    std::map<std::uint16_t, MusicSync> sync_of;
    for (std::uint16_t i : beat) {
        sync_of[i] = sync_on(i, r);
        ASSERT_NE(sync_of[i], 0u);
    }
    ASSERT_TRUE(music_play());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    music_stop();
    std::uint32_t at = music_get_position();
    ASSERT_NE(at, 0xFFFFFFFFu);

    ModWalk w = walk_until(mod, at & 0xFFFF, at >> 16);
    ASSERT_TRUE(w.reached) << "order " << (at & 0xFFFF) << " row " << (at >> 16)
                           << " lies past the first pass of the song";
    std::size_t total = 0;
    for (std::uint16_t i : beat) {
        EXPECT_EQ(r.count(sync_of[i]), w.notes[i]) << "instrument " << i;
        total += w.notes[i];
    }
    EXPECT_GT(total, 0u) << "three seconds of music with no beat";
}

}  // namespace
