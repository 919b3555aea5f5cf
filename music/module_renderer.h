// Renders a loaded module to 16-bit stereo and sends the instrument syncs of each row as
// the row begins. Knows nothing of sound devices: the player runs it on the audio thread,
// the benchmarks run it on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "music/sync.h"

struct openmpt_module;

namespace kt {

struct ModuleDeleter {
    void operator()(openmpt_module* module) const;
};
using ModulePtr = std::unique_ptr<openmpt_module, ModuleDeleter>;

// Parses a module from memory (libopenmpt keeps its own copy of what it needs).
// Null when the bytes are not a module libopenmpt can play. Prints nothing.
ModulePtr open_module(std::span<const std::uint8_t> bytes);

class ModuleRenderer {
  public:
    // Frames rendered at a time. A row lasts at least one tick, and the shortest tick a
    // ProTracker module can ask for (tempo 255) is 432 frames at 44100 Hz, so no row can
    // begin and end inside one chunk: every row is seen, and its syncs go out no more than
    // one chunk after the row's first frame.
    static constexpr std::size_t CHUNK_FRAMES = 256;

    explicit ModuleRenderer(std::int32_t rate) : rate_(rate) {}

    // Takes `module` in place of the current one, which is handed back for the caller to
    // destroy (outside any lock). The syncs are dropped; playback starts at the beginning.
    ModulePtr attach(ModulePtr module, bool loop);
    bool loaded() const { return module_ != nullptr; }

    // Writes `frames` interleaved stereo frames to `out`, music while the module lasts and
    // silence after it, calling the syncs of every row that begins on the way. Returns the
    // number of frames that carry music.
    std::size_t render(std::int16_t* out, std::size_t frames);
    bool finished() const { return finished_; }

    // Position of the last row seen: the order in the low 16 bits, the row in the high 16
    // bits; 0xFFFFFFFF before the first row.
    std::uint32_t position() const;

    // Adds a sync (see music_set_sync). May allocate: never called on the audio thread.
    MusicSync add_sync(std::uint32_t type, std::uint32_t param, MusicSyncProc proc, void* user);

  private:
    struct Sync {
        MusicSync handle;
        std::uint16_t instrument;
        std::uint16_t note;  // MUSIC_ANY_NOTE for every note
        MusicSyncProc proc;
        void* user;
    };

    void begin_row_if_new();

    std::int32_t rate_;
    ModulePtr module_;
    bool loop_ = false;
    double duration_ = 0.0;  // seconds of one pass through the song
    bool finished_ = false;
    std::int32_t order_ = -1;
    std::int32_t row_ = -1;
    // The instrument each channel played last: a note cell without an instrument number
    // plays it again.
    std::vector<std::uint16_t> channel_instrument_;
    std::vector<Sync> syncs_;
    MusicSync next_handle_ = 1;
};

}  // namespace kt
