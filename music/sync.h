// Syncs: a procedure the player calls when a module meets a condition, as the notes are
// rendered. Shared by the player's interface (music.h) and the renderer that sends them.
#pragma once

#include <cstdint>

namespace kt {

// Sync type: an instrument starts a note. The parameter holds the instrument number in its
// low 16 bits (in a ProTracker module, the sample number) and the note in its high 16 bits,
// MUSIC_ANY_NOTE for every note. Notes count 1 (C-0) to 120 (B-9), the ProTracker C-1 being
// note 49.
inline constexpr std::uint32_t SYNC_INSTRUMENT = 1;
inline constexpr std::uint32_t MUSIC_ANY_NOTE = 0xFFFF;

// A sync's handle; 0 is never a handle.
using MusicSync = std::uint32_t;

// A sync procedure, called on the audio thread at about the moment the note is heard.
// `data` holds the note in its low 16 bits and the channel (from 0) in its high 16 bits.
// It must return quickly and must not call music_free.
using MusicSyncProc = void (*)(MusicSync handle, std::uint32_t data, void* user);

}  // namespace kt
