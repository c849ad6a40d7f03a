#include "platform/audio.h"

#include <SDL.h>
#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/timer.h"

namespace {

constexpr audio_handle stream_handle = 1;
constexpr audio_handle music_handle = 2;
constexpr audio_handle end_sync_handle = 3;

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
    std::uint64_t play_clock_frames = 0;
    std::uint64_t play_clock_us = 0;
};

struct music_channel {
    openmpt_module* module = nullptr;
    bool playing = false;
    bool at_end = false;
    // The position as reported: it never runs backwards by itself (the module resets its own
    // position when it runs out), only when the program sets one.
    std::uint32_t reported = 0;
    audio_sync_proc end_sync = nullptr;
    void* end_sync_user = nullptr;
    // Virtual device: how far the module has been rendered against the program clock.
    std::uint64_t rendered_frames = 0;
    std::uint64_t play_clock_frames = 0;
    std::uint64_t play_clock_us = 0;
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
    music_channel music;
};

std::recursive_mutex audio_lock;
audio_state audio;
std::atomic<bool> virtual_requested{false};
std::atomic<bool> muted{false};
std::atomic<audio_music_tap> music_tap{nullptr};

// Positions follow the program clock on the virtual device, and on a real one while it is held.
bool follows_clock() { return audio.virtual_device || audio.held_to_clock; }

std::uint64_t clock_frames_since(std::uint64_t clock_frames0, std::uint64_t clock_us0, long rate)
{
    if (const int fps = clock_fixed_step())
        return (clock_frames() - clock_frames0) * static_cast<std::uint64_t>(rate) / static_cast<unsigned>(fps);
    return (clock_now_us() - clock_us0) * static_cast<std::uint64_t>(rate) / 1'000'000u;
}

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

void close_music()
{
    if (audio.music.module) openmpt_module_destroy(audio.music.module);
    audio.music = {};
}

std::uint32_t music_position_now()
{
    const auto order = static_cast<std::uint32_t>(openmpt_module_get_current_order(audio.music.module));
    const auto row = static_cast<std::uint32_t>(openmpt_module_get_current_row(audio.music.module));
    return (order & 0xFFFF) | (row << 16);
}

// Calls the end sync once each time the module runs out.
void music_reached_end()
{
    auto& m = audio.music;
    if (m.at_end) return;
    m.at_end = true;
    if (m.end_sync) m.end_sync(end_sync_handle, music_handle, 0, m.end_sync_user);
}

// Renders `frames` of the module into `out` (stereo, device rate); silence past its end.
void render_music(std::int16_t* out, std::size_t frames)
{
    auto& m = audio.music;
    std::size_t done = 0;
    if (!m.at_end) {
        done = openmpt_module_read_interleaved_stereo(m.module, audio.device_rate, frames, out);
        const std::uint32_t now = music_position_now();
        const auto step = [](std::uint32_t p) { return (p & 0xFFFF) * 256 + (p >> 16); };
        if (done == frames && step(now) >= step(m.reported)) m.reported = now;
    }
    if (done < frames) {
        std::fill(out + done * 2, out + frames * 2, std::int16_t{0});
        music_reached_end();
    }
}

// Virtual device: bring the module up to the program clock, so positions and the end sync
// happen at the same frames in every run.
void catch_up_music()
{
    auto& m = audio.music;
    if (!follows_clock() || !m.module || !m.playing) return;
    const std::uint64_t target = clock_frames_since(m.play_clock_frames, m.play_clock_us, audio.device_rate);
    std::vector<std::int16_t> scratch(4096 * 2);
    while (m.rendered_frames < target) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(4096, target - m.rendered_frames));
        render_music(scratch.data(), n);
        if (const audio_music_tap tap = music_tap.load()) tap(scratch.data(), n, audio.device_rate);
        m.rendered_frames += n;
    }
}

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
        render_music(mix.data(), static_cast<std::size_t>(frames));
        auto* dst = reinterpret_cast<std::int16_t*>(out);
        for (std::size_t i = 0; i < mix.size(); ++i)
            dst[i] = static_cast<std::int16_t>(std::clamp(dst[i] + mix[i], -32768, 32767));
    }
}

std::uint32_t stream_position()
{
    const auto& s = audio.stream;
    if (!s.playing && s.device_frames == 0 && s.play_clock_frames == 0 && s.play_clock_us == 0) return 0;
    std::uint64_t samples = s.base_samples;
    if (follows_clock()) {
        if (s.playing) samples += clock_frames_since(s.play_clock_frames, s.play_clock_us, s.rate);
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
    const std::uint64_t frames_now = clock_frames();
    const std::uint64_t us_now = clock_now_us();
    if (stream_playing) {
        s.base_samples = samples;
        s.play_clock_frames = frames_now;
        s.play_clock_us = us_now;
        if (!follows_clock()) {
            // The device takes over: it plays the stream from the sample the clock reached.
            mpg123_seek(s.decoder, static_cast<off_t>(samples), SEEK_SET);
            SDL_AudioStreamClear(s.resampler);
            s.decoded_to_end = false;
            s.device_frames = s.frames_at_callback = 0;
            s.last_callback_frames = 0;
            s.last_callback_us = us_now;
        }
    }
    auto& m = audio.music;
    if (m.module && m.playing) {
        m.rendered_frames = 0;
        m.play_clock_frames = frames_now;
        m.play_clock_us = us_now;
    }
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
    s.play_clock_frames = clock_frames();
    s.play_clock_us = clock_now_us();
    s.last_callback_us = s.play_clock_us;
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
    if (!audio.initialised || !from_memory || !data || length == 0) return 0;
    close_music();
    const auto* bytes = static_cast<const std::uint8_t*>(data) + offset;
    int error = 0;
    audio.music.module = openmpt_module_create_from_memory2(bytes, length, openmpt_log_func_silent, nullptr,
                                                            nullptr, nullptr, &error, nullptr, nullptr);
    if (!audio.music.module) return 0;
    // Play once; the show decides what happens at the end.
    openmpt_module_set_repeat_count(audio.music.module, 0);
    return music_handle;
}

int BASS_MusicSetPositionScaler(audio_handle h, std::uint32_t)
{
    // Rows are always reported as plain row numbers.
    return h == music_handle && audio.music.module ? 1 : 0;
}

audio_handle BASS_ChannelSetSync(audio_handle h, std::uint32_t type, std::uint32_t, audio_sync_proc proc, void* user)
{
    std::lock_guard lock(audio_lock);
    if (h != music_handle || !audio.music.module || type != sync_end) return 0;
    audio.music.end_sync = proc;
    audio.music.end_sync_user = user;
    return end_sync_handle;
}

namespace {
int set_music_position(std::uint32_t order, std::uint32_t row, bool start)
{
    auto& m = audio.music;
    if (!m.module) return 0;
    catch_up_music();
    openmpt_module_set_position_order_row(m.module, static_cast<std::int32_t>(order), static_cast<std::int32_t>(row));
    m.reported = music_position_now();
    m.at_end = false;
    if (start && !m.playing) {
        m.playing = true;
        m.rendered_frames = 0;
        m.play_clock_frames = clock_frames();
        m.play_clock_us = clock_now_us();
    }
    return 1;
}
}  // namespace

int BASS_MusicPlay(audio_handle h)
{
    std::lock_guard lock(audio_lock);
    if (h != music_handle || !audio.music.module) return 0;
    auto& m = audio.music;
    if (!m.playing) {
        m.playing = true;
        m.rendered_frames = 0;
        m.play_clock_frames = clock_frames();
        m.play_clock_us = clock_now_us();
    }
    return 1;
}

int BASS_MusicPlayEx(audio_handle h, std::uint32_t position, int, int)
{
    std::lock_guard lock(audio_lock);
    if (h != music_handle) return 0;
    return set_music_position(position & 0xFFFF, position >> 16, true);
}

int BASS_ChannelSetPosition(audio_handle h, std::uint32_t position)
{
    std::lock_guard lock(audio_lock);
    if (h != music_handle) return 0;
    return set_music_position(position & 0xFFFF, position >> 16, false);
}

int BASS_ChannelRemoveSync(audio_handle h, audio_handle sync)
{
    std::lock_guard lock(audio_lock);
    if (h != music_handle || sync != end_sync_handle || !audio.music.end_sync) return 0;
    audio.music.end_sync = nullptr;
    audio.music.end_sync_user = nullptr;
    return 1;
}

int BASS_MusicFree(audio_handle h)
{
    std::lock_guard lock(audio_lock);
    if (h != music_handle || !audio.music.module) return 0;
    close_music();
    return 1;
}

void audio_set_music_tap(audio_music_tap tap) { music_tap = tap; }

