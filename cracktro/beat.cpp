#include "cracktro/beat.h"

namespace kt {

std::atomic<float> beat_timer{0.0f};

float pulled_back(float t) {
    if (t > 0.2f && t < 0.5f) return t - 0.2f;
    return 0.0f;  // also when t is not a number: every comparison with it is false
}

void advance_beat_timer(float step) {
    float t = beat_timer.load();
    while (!beat_timer.compare_exchange_weak(t, t + step)) {}
}

void on_music_sync(MusicSync, std::uint32_t, void*) {
    float t = beat_timer.load();
    while (!beat_timer.compare_exchange_weak(t, pulled_back(t))) {}
}

void init_cracktro_music() {
    beat_timer.store(0.0f);
    for (std::uint16_t instrument : BEAT_INSTRUMENTS)
        music_set_sync(SYNC_INSTRUMENT, std::uint32_t{MUSIC_ANY_NOTE} << 16 | instrument, on_music_sync, nullptr);
}

}  // namespace kt
