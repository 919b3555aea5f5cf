// The module player: one tracker module at a time, rendered by libopenmpt on the sound
// device's own thread and played through SDL's audio output.
//
// Calls come from one thread (the user interface's). The player renders, and calls the
// sync procedures, on SDL's audio thread; everything that touches the playing module runs
// there or with that thread locked out. Without a sound device every call is harmless:
// the results say no, nothing plays, nothing is printed.
#pragma once

#include <cstdint>
#include <span>

#include "music/sync.h"

namespace kt {

inline constexpr int MUSIC_DEFAULT_DEVICE = -1;
inline constexpr std::uint32_t MUSIC_FREQUENCY = 44100;

// Load flag: play the module in a loop instead of stopping at its end.
inline constexpr std::uint32_t MUSIC_LOOP = 4;

// Opens the sound device: MUSIC_DEFAULT_DEVICE, or an output device by its index in SDL's
// list. Returns false when there is no device or the player is already initialised.
bool music_init(int device, std::uint32_t frequency);

// Loads a module from memory in place of any module loaded before (whose syncs go with it).
// The bytes are only read during the call. Flags: MUSIC_LOOP or 0.
// Returns false, leaving no module loaded, when the bytes are not a module or there is no
// device.
bool music_load(std::span<const std::uint8_t> module, std::uint32_t flags);

// Starts or resumes playback of the loaded module; false when no module is loaded or a
// module that does not loop has played to its end.
bool music_play();

// Pauses playback; music_play resumes from the same place.
void music_stop();

// True while the module is playing (not paused, not at the end of a module that does not loop).
bool music_is_active();

// Order and row of the last row that the player has rendered and sent its syncs for:
// the order in the low 16 bits, the row in the high 16 bits. 0xFFFFFFFF when nothing plays
// yet.
std::uint32_t music_get_position();

// Calls `proc` with `user` whenever the loaded module meets the condition of `type` and
// `param`. Returns the sync's handle, or 0 when no module is loaded, the type is unknown or
// the parameter names no instrument.
MusicSync music_set_sync(std::uint32_t type, std::uint32_t param, MusicSyncProc proc, void* user);

// Stops the music, closes the device and forgets the module and its syncs.
void music_free();

}  // namespace kt
