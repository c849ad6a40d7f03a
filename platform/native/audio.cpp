#include "platform/audio.h"

#include <SDL.h>
#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/module_player.h"
#include "platform/timer.h"

namespace {

constexpr audio_handle stream_handle = 1;

// One MP3 stream, decoded to signed 16-bit at its own rate and channel count.
struct stream_channel {
    mpg123_handle* decoder = nullptr;
    long rate = 0;
    int channels = 0;
    std::uint32_t length_bytes = 0;
    bool playing = false;
    bool decoded_to_end = false;
    SDL_AudioStream* resampler = nullptr;  // stream rate and channels to the device's
    // Where the position counts from, in samples: 0, or where the device took over from the clock.
    std::uint64_t base_samples = 0;
    // Position: device frames handed out, and when the last hand-out happened.
    std::uint64_t device_frames = 0;
    std::uint64_t frames_at_callback = 0;
    std::uint64_t last_callback_us = 0;
    std::uint32_t last_callback_frames = 0;
    // Following the clock: where the program clock stood when playing began (or since base_samples).
    clock_mark play_clock;
};

struct audio_state {
    bool initialised = false;
    bool virtual_device = false;
    // A real device held to the program clock for a while: silent, positions follow the clock.
    bool held_to_clock = false;
    bool started = false;
    SDL_AudioDeviceID device = 0;
    int device_rate = 44100;
    stream_channel stream;
    module_player music;
};

std::recursive_mutex audio_lock;
audio_state audio;
std::atomic<bool> virtual_requested{false};
std::atomic<bool> muted{false};
std::atomic<audio_music_tap> music_tap{nullptr};

// Positions follow the program clock on the virtual device, and on a real one while it is held.
bool follows_clock() { return audio.virtual_device || audio.held_to_clock; }

// The device as the module player sees it; on the virtual device, what catching up renders goes
// to the tap.
module_device music_device() { return {audio.device_rate, follows_clock(), music_tap.load()}; }

void close_stream()
{
    auto& s = audio.stream;
    if (s.decoder) {
        mpg123_close(s.decoder);
        mpg123_delete(s.decoder);
    }
    if (s.resampler) SDL_FreeAudioStream(s.resampler);
    s = {};
}

void close_music() { module_close(audio.music); }

void catch_up_music() { module_catch_up(audio.music, music_device()); }

// Fills the resampler until it holds `bytes` of device audio or the MP3 has ended.
void feed_stream(int bytes)
{
    auto& s = audio.stream;
    unsigned char chunk[8192];
    while (!s.decoded_to_end && SDL_AudioStreamAvailable(s.resampler) < bytes) {
        size_t got = 0;
        const int err = mpg123_read(s.decoder, chunk, sizeof chunk, &got);
        if (got > 0) SDL_AudioStreamPut(s.resampler, chunk, static_cast<int>(got));
        if (err != MPG123_OK && err != MPG123_NEW_FORMAT) {
            s.decoded_to_end = true;
            SDL_AudioStreamFlush(s.resampler);
        }
    }
}

void SDLCALL device_callback(void*, Uint8* out, int len)
{
    std::fill(out, out + len, Uint8{0});
    if (muted) return;
    std::lock_guard lock(audio_lock);
    if (audio.held_to_clock) return;
    const int frames = len / 4;
    auto& s = audio.stream;
    if (s.decoder && s.playing) {
        feed_stream(len);
        const int got = SDL_AudioStreamGet(s.resampler, out, len);
        const std::uint32_t got_frames = got > 0 ? static_cast<std::uint32_t>(got / 4) : 0;
        s.frames_at_callback = s.device_frames;
        s.last_callback_frames = got_frames;
        s.last_callback_us = clock_now_us();
        s.device_frames += got_frames;
    }
    auto& m = audio.music;
    if (m.module && m.playing) {
        std::vector<std::int16_t> mix(static_cast<std::size_t>(frames) * 2);
        module_render(m, audio.device_rate, mix.data(), static_cast<std::size_t>(frames));
        auto* dst = reinterpret_cast<std::int16_t*>(out);
        for (std::size_t i = 0; i < mix.size(); ++i)
            dst[i] = static_cast<std::int16_t>(std::clamp(dst[i] + mix[i], -32768, 32767));
    }
}

std::uint32_t stream_position()
{
    const auto& s = audio.stream;
    if (!s.playing && s.device_frames == 0 && s.play_clock.frames == 0 && s.play_clock.us == 0) return 0;
    std::uint64_t samples = s.base_samples;
    if (follows_clock()) {
        if (s.playing) samples += clock_frames_since(s.play_clock, s.rate);
    } else {
        // What the device has started to play: the frames before the last hand-out, plus the part
        // of that hand-out that real time has reached since, so the clock moves smoothly.
        const std::uint64_t since = (clock_now_us() - s.last_callback_us) * static_cast<std::uint64_t>(audio.device_rate) / 1'000'000u;
        const std::uint64_t device = s.frames_at_callback + std::min<std::uint64_t>(since, s.last_callback_frames);
        samples += device * static_cast<std::uint64_t>(s.rate) / static_cast<std::uint64_t>(audio.device_rate);
    }
    const std::uint64_t bytes = samples * static_cast<std::uint64_t>(s.channels) * 2u;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, s.length_bytes));
}

}  // namespace

void audio_use_virtual_device(bool v) { virtual_requested = v; }

void audio_hold_to_clock(bool hold)
{
    std::lock_guard lock(audio_lock);
    // Where the channels stand now, counted the way that was in force up to here.
    catch_up_music();
    auto& s = audio.stream;
    const bool stream_playing = s.decoder && s.playing;
    const std::uint64_t samples =
        stream_playing ? stream_position() / (static_cast<std::uint64_t>(s.channels) * 2u) : 0;

    audio.held_to_clock = hold;
    // From here on they count on from there.
    const clock_mark now = clock_mark_now();
    if (stream_playing) {
        s.base_samples = samples;
        s.play_clock = now;
        if (!follows_clock()) {
            // The device takes over: it plays the stream from the sample the clock reached.
            mpg123_seek(s.decoder, static_cast<off_t>(samples), SEEK_SET);
            SDL_AudioStreamClear(s.resampler);
            s.decoded_to_end = false;
            s.device_frames = s.frames_at_callback = 0;
            s.last_callback_frames = 0;
            s.last_callback_us = now.us;
        }
    }
    if (audio.music.module && audio.music.playing) module_restart_clock(audio.music, now);
}

void audio_clock_moved()
{
    std::lock_guard lock(audio_lock);
    catch_up_music();
}

void audio_emergency_stop() { muted = true; }

std::uint32_t BASS_GetVersion() { return audio_layer_version; }

int BASS_Init(int, std::uint32_t rate, std::uint32_t, void*)
{
    std::lock_guard lock(audio_lock);
    if (audio.initialised) return 1;
    audio.device_rate = static_cast<int>(rate);
    audio.virtual_device = virtual_requested;
    if (!audio.virtual_device) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(rate);
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = device_callback;
        SDL_AudioSpec have{};
        audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (audio.device == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return 0;
        }
    }
    audio.initialised = true;
    return 1;
}

int BASS_Start()
{
    std::lock_guard lock(audio_lock);
    if (!audio.initialised) return 0;
    audio.started = true;
    if (audio.device) SDL_PauseAudioDevice(audio.device, 0);
    return 1;
}

int BASS_Stop()
{
    {
        std::lock_guard lock(audio_lock);
        if (!audio.initialised) return 0;
        audio.started = false;
    }
    if (audio.device) SDL_PauseAudioDevice(audio.device, 1);
    return 1;
}

int BASS_Free()
{
    SDL_AudioDeviceID device;
    {
        std::lock_guard lock(audio_lock);
        device = audio.device;
        audio.device = 0;
    }
    // Closing waits for the callback, so it happens outside the lock the callback takes.
    if (device) {
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::lock_guard lock(audio_lock);
    close_stream();
    close_music();
    audio = {};
    return 1;
}

audio_handle BASS_StreamCreateFile(int from_memory, const char* file, std::uint32_t, std::uint32_t, std::uint32_t)
{
    std::lock_guard lock(audio_lock);
    if (!audio.initialised || from_memory) return 0;
    close_stream();
    auto& s = audio.stream;
    int err = MPG123_OK;
    s.decoder = mpg123_new(nullptr, &err);
    if (!s.decoder) return 0;
    mpg123_param(s.decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open(s.decoder, file) != MPG123_OK ||
        mpg123_getformat(s.decoder, &rate, &channels, &encoding) != MPG123_OK || rate <= 0) {
        close_stream();
        return 0;
    }
    // Always signed 16-bit, at the file's own rate and channel count.
    mpg123_format_none(s.decoder);
    mpg123_format(s.decoder, rate, channels, MPG123_ENC_SIGNED_16);
    mpg123_scan(s.decoder);
    const off_t samples = mpg123_length(s.decoder);
    if (samples <= 0) {
        close_stream();
        return 0;
    }
    s.rate = rate;
    s.channels = channels;
    const std::uint64_t bytes = static_cast<std::uint64_t>(samples) * static_cast<std::uint64_t>(channels) * 2u;
    s.length_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu));
    if (!audio.virtual_device) {
        s.resampler = SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(channels), static_cast<int>(rate),
                                         AUDIO_S16SYS, 2, audio.device_rate);
        if (!s.resampler) {
            close_stream();
            return 0;
        }
    }
    return stream_handle;
}

std::uint32_t BASS_StreamGetLength(audio_handle h)
{
    std::lock_guard lock(audio_lock);
    return h == stream_handle && audio.stream.decoder ? audio.stream.length_bytes : 0;
}

int BASS_ChannelGetAttributes(audio_handle h, std::uint32_t* rate, int* volume, int* pan)
{
    std::lock_guard lock(audio_lock);
    if (h == stream_handle && audio.stream.decoder) {
        if (rate) *rate = static_cast<std::uint32_t>(audio.stream.rate);
    } else if (h == music_handle && audio.music.module) {
        if (rate) *rate = static_cast<std::uint32_t>(audio.device_rate);
    } else {
        return 0;
    }
    if (volume) *volume = 100;
    if (pan) *pan = 0;
    return 1;
}

std::uint32_t BASS_ChannelGetFlags(audio_handle h)
{
    std::lock_guard lock(audio_lock);
    if (h == stream_handle && audio.stream.decoder) return audio.stream.channels == 1 ? stream_flag_mono : 0;
    return 0;
}

int BASS_StreamPlay(audio_handle h, int, std::uint32_t)
{
    std::lock_guard lock(audio_lock);
    if (h != stream_handle || !audio.stream.decoder) return 0;
    auto& s = audio.stream;
    s.playing = true;
    s.play_clock = clock_mark_now();
    s.last_callback_us = s.play_clock.us;
    return 1;
}

std::uint32_t BASS_ChannelGetPosition(audio_handle h)
{
    std::lock_guard lock(audio_lock);
    if (h == stream_handle && audio.stream.decoder) return stream_position();
    if (h == music_handle && audio.music.module) {
        catch_up_music();
        return audio.music.reported;
    }
    return 0xFFFFFFFFu;
}

audio_handle BASS_MusicLoad(int from_memory, const void* data, std::uint32_t offset, std::uint32_t length,
                            std::uint32_t)
{
    std::lock_guard lock(audio_lock);
    if (!audio.initialised || !from_memory) return 0;
    return module_load(audio.music, data, offset, length);
}

int BASS_MusicSetPositionScaler(audio_handle h, std::uint32_t)
{
    // Rows are always reported as plain row numbers.
    return h == music_handle && audio.music.module ? 1 : 0;
}

audio_handle BASS_ChannelSetSync(audio_handle h, std::uint32_t type, std::uint32_t, audio_sync_proc proc, void* user)
{
    std::lock_guard lock(audio_lock);
    return module_set_end_sync(audio.music, h, type, proc, user);
}

int BASS_MusicPlay(audio_handle h)
{
    std::lock_guard lock(audio_lock);
    if (h != music_handle || !audio.music.module) return 0;
    module_play(audio.music);
    return 1;
}

int BASS_MusicPlayEx(audio_handle h, std::uint32_t position, int, int)
{
    std::lock_guard lock(audio_lock);
    if (h != music_handle) return 0;
    return module_set_position(audio.music, music_device(), position & 0xFFFF, position >> 16, true);
}

int BASS_ChannelSetPosition(audio_handle h, std::uint32_t position)
{
    std::lock_guard lock(audio_lock);
    if (h != music_handle) return 0;
    return module_set_position(audio.music, music_device(), position & 0xFFFF, position >> 16, false);
}

int BASS_ChannelRemoveSync(audio_handle h, audio_handle sync)
{
    std::lock_guard lock(audio_lock);
    return module_remove_end_sync(audio.music, h, sync);
}

int BASS_MusicFree(audio_handle h)
{
    std::lock_guard lock(audio_lock);
    if (h != music_handle || !audio.music.module) return 0;
    close_music();
    return 1;
}

void audio_set_music_tap(audio_music_tap tap) { music_tap = tap; }

