#include "music/music.h"

#include <SDL.h>

#if defined(__linux__)
#include <dlfcn.h>
#endif

#include "music/module_renderer.h"

namespace kt {

namespace {

#if defined(__linux__)
void alsa_says_nothing(const char*, int, const char*, int, const char*, ...) {}

// On a machine without a sound card, alsa-lib (which SDL loads when no sound server
// answers) prints its complaints on standard error. A program without sound says nothing,
// so its error handler is replaced, in the same copy of the library that SDL will use.
// The library stays loaded for the rest of the run so that the handler stays in place; a
// second music_init opens it again (the loader counts, the copy is the same) and sets the
// same handler.
void quiet_alsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto set_handler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler != nullptr) set_handler(alsa_says_nothing);
}
#else
void quiet_alsa() {}
#endif

// Frames in one SDL buffer: 1024 frames is 23 ms at 44100 Hz. A sync is called while the
// buffer that holds its note is being filled, so it comes at most one buffer (plus what the
// device still has queued) before the note is heard, and never after it.
constexpr Uint16 BUFFER_FRAMES = 1024;
constexpr std::uint32_t MAX_FREQUENCY = 192000;

struct Player {
    explicit Player(std::int32_t rate) : renderer(rate) {}
    SDL_AudioDeviceID device = 0;
    ModuleRenderer renderer;  // touched only on the audio thread or with it locked out
    bool playing = false;     // likewise
};

// Made by music_init, destroyed by music_free. A plain pointer rather than a static object:
// a player still open when the program ends is left to the system, since destroying it
// under a running audio thread would pull the module out from under it.
Player* player = nullptr;

// SDL's audio thread. SDL holds the device's lock for the whole call.
void fill_buffer(void* user, Uint8* stream, int length) {
    auto* p = static_cast<Player*>(user);
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    auto frames = static_cast<std::size_t>(length) / (2 * sizeof(std::int16_t));
    if (!p->playing) {
        SDL_memset(stream, 0, static_cast<std::size_t>(length));
        return;
    }
    p->renderer.render(out, frames);
    if (p->renderer.finished()) p->playing = false;
}

class DeviceLock {
  public:
    explicit DeviceLock(SDL_AudioDeviceID device) : device_(device) { SDL_LockAudioDevice(device_); }
    ~DeviceLock() { SDL_UnlockAudioDevice(device_); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

  private:
    SDL_AudioDeviceID device_;
};

}  // namespace

bool music_init(int device, std::uint32_t frequency) {
    if (player != nullptr || frequency == 0 || frequency > MAX_FREQUENCY) return false;
    // How the sound server lists the program; the environment may still say otherwise.
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DEVICE_APP_NAME, "KT Picture", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Music", SDL_HINT_DEFAULT);
    quiet_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    const char* name = nullptr;
    if (device != MUSIC_DEFAULT_DEVICE) {
        if (device >= 0 && device < SDL_GetNumAudioDevices(0)) name = SDL_GetAudioDeviceName(device, 0);
        if (name == nullptr) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
    }
    auto* p = new Player(static_cast<std::int32_t>(frequency));
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(frequency);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = BUFFER_FRAMES;
    want.callback = fill_buffer;
    want.userdata = p;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the device wants, so the renderer always
    // works at the asked frequency in 16-bit stereo.
    p->device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (p->device == 0) {
        delete p;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(p->device, 0);  // silence until a module plays
    player = p;
    return true;
}

bool music_load(std::span<const std::uint8_t> module, std::uint32_t flags) {
    if (player == nullptr) return false;
    // Parse outside the lock, so that the audio thread never waits on it; only the swap and
    // the old module's release are done with that thread locked out.
    ModulePtr fresh = open_module(module);
    bool ok = fresh != nullptr;
    DeviceLock lock(player->device);
    player->renderer.attach(std::move(fresh), (flags & MUSIC_LOOP) != 0);  // old one freed
    player->playing = false;
    return ok;
}

bool music_play() {
    if (player == nullptr) return false;
    DeviceLock lock(player->device);
    if (!player->renderer.loaded() || player->renderer.finished()) return false;
    player->playing = true;
    return true;
}

void music_stop() {
    if (player == nullptr) return;
    DeviceLock lock(player->device);
    player->playing = false;
}

bool music_is_active() {
    if (player == nullptr) return false;
    DeviceLock lock(player->device);
    return player->playing;
}

std::uint32_t music_get_position() {
    if (player == nullptr) return 0xFFFFFFFF;
    DeviceLock lock(player->device);
    return player->renderer.position();
}

MusicSync music_set_sync(std::uint32_t type, std::uint32_t param, MusicSyncProc proc, void* user) {
    if (player == nullptr) return 0;
    DeviceLock lock(player->device);
    return player->renderer.add_sync(type, param, proc, user);
}

void music_free() {
    if (player == nullptr) return;
    // Closing waits for the audio thread to end; after that nothing else touches the module.
    SDL_CloseAudioDevice(player->device);
    delete player;
    player = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace kt
