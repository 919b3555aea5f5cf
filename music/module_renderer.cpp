#include "music/module_renderer.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstring>

namespace kt {

namespace {

// libopenmpt's note values: 1 to 120 are notes; above come note off, cut and fade, which
// start nothing.
constexpr std::uint8_t NOTE_FIRST = 1;
constexpr std::uint8_t NOTE_LAST = 120;

}  // namespace

void ModuleDeleter::operator()(openmpt_module* module) const { openmpt_module_destroy(module); }

ModulePtr open_module(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return nullptr;
    int error = 0;
    const char* message = nullptr;
    ModulePtr module(openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr,
                                                        openmpt_error_func_ignore, nullptr, &error, &message, nullptr));
    openmpt_free_string(message);
    if (module && openmpt_module_get_num_channels(module.get()) <= 0) return nullptr;
    return module;
}

ModulePtr ModuleRenderer::attach(ModulePtr module, bool loop) {
    ModulePtr old = std::move(module_);
    module_ = std::move(module);
    syncs_.clear();
    channel_instrument_.clear();
    finished_ = module_ == nullptr;
    loop_ = loop;
    order_ = -1;
    row_ = -1;
    if (module_) {
        openmpt_module_set_repeat_count(module_.get(), loop ? -1 : 0);
        duration_ = openmpt_module_get_duration_seconds(module_.get());
        channel_instrument_.assign(static_cast<std::size_t>(openmpt_module_get_num_channels(module_.get())), 0);
    }
    return old;
}

std::size_t ModuleRenderer::render(std::int16_t* out, std::size_t frames) {
    std::size_t done = 0;
    while (done < frames && !finished_) {
        std::size_t want = std::min(CHUNK_FRAMES, frames - done);
        std::size_t got = openmpt_module_read_interleaved_stereo(module_.get(), rate_, want, out + 2 * done);
        done += got;
        if (got < want) finished_ = true;  // the end of a module that does not loop
        if (got > 0) begin_row_if_new();
    }
    std::memset(out + 2 * done, 0, (frames - done) * 2 * sizeof(std::int16_t));
    return done;
}

// The row that the last chunk ended in began inside that chunk when it differs from the
// row seen before. Its note cells are the notes that start now.
void ModuleRenderer::begin_row_if_new() {
    openmpt_module* m = module_.get();
    std::int32_t order = openmpt_module_get_current_order(m);
    std::int32_t row = openmpt_module_get_current_row(m);
    if (order == order_ && row == row_) return;
    // A module that does not loop goes on sounding for a moment after its last row, with
    // its position back at the start of the song: that start is not played again.
    if (!loop_ && openmpt_module_get_position_seconds(m) >= duration_) return;
    order_ = order;
    row_ = row;
    std::int32_t pattern = openmpt_module_get_current_pattern(m);
    for (std::size_t channel = 0; channel < channel_instrument_.size(); ++channel) {
        auto c = static_cast<std::int32_t>(channel);
        std::uint8_t note =
            openmpt_module_get_pattern_row_channel_command(m, pattern, row, c, OPENMPT_MODULE_COMMAND_NOTE);
        std::uint8_t instrument =
            openmpt_module_get_pattern_row_channel_command(m, pattern, row, c, OPENMPT_MODULE_COMMAND_INSTRUMENT);
        if (instrument != 0) channel_instrument_[channel] = instrument;
        if (note < NOTE_FIRST || note > NOTE_LAST || channel_instrument_[channel] == 0) continue;
        std::uint16_t playing = channel_instrument_[channel];
        auto data = static_cast<std::uint32_t>(note) | static_cast<std::uint32_t>(channel) << 16;
        // By index: a sync procedure may add syncs, which can move the vector.
        for (std::size_t i = 0; i < syncs_.size(); ++i) {
            Sync s = syncs_[i];
            if (s.instrument == playing && (s.note == MUSIC_ANY_NOTE || s.note == note)) s.proc(s.handle, data, s.user);
        }
    }
}

std::uint32_t ModuleRenderer::position() const {
    if (order_ < 0 || row_ < 0) return 0xFFFFFFFF;
    return static_cast<std::uint32_t>(order_) | static_cast<std::uint32_t>(row_) << 16;
}

MusicSync ModuleRenderer::add_sync(std::uint32_t type, std::uint32_t param, MusicSyncProc proc, void* user) {
    auto instrument = static_cast<std::uint16_t>(param & 0xFFFF);
    auto note = static_cast<std::uint16_t>(param >> 16);
    if (!module_ || type != SYNC_INSTRUMENT || proc == nullptr || instrument == 0) return 0;
    MusicSync handle = next_handle_++;
    syncs_.push_back(Sync{handle, instrument, note, proc, user});
    return handle;
}

}  // namespace kt
