// The beat: syncs on the module's drum and accent instruments pull one shared timer back,
// and the scene reads its beat effects from that timer.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "music/music.h"

namespace kt {

// Seconds since the last beat, roughly: the frame loop adds each frame step, a beat resets
// it or pulls it back. Shared by the user-interface thread and the audio thread, so every
// change is one compare-and-exchange loop on the value as a whole.
extern std::atomic<float> beat_timer;
static_assert(std::atomic<float>::is_always_lock_free, "the audio thread must never wait");

// The module's instruments that mark the beat, in the order their syncs are set.
inline constexpr std::array<std::uint16_t, 6> BEAT_INSTRUMENTS = {1, 3, 6, 10, 4, 13};

// What a beat does to the timer: a beat between 0.2 and 0.5 seconds after the last one
// (both bounds excluded) takes 0.2 off; any other value, not-a-number too, becomes 0.
float pulled_back(float t);

// Frame side: adds one frame step to beat_timer.
void advance_beat_timer(float step);

// Sync procedure for the beat instruments: applies pulled_back to beat_timer. The handle,
// data and user value are not used.
void on_music_sync(MusicSync handle, std::uint32_t data, void* user);

// Sets beat_timer to 0 and a sync on every beat instrument, any note, user value null.
// Runs after the music has started; a sync that cannot be set just never fires.
void init_cracktro_music();

}  // namespace kt
