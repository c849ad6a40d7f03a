// The sound layer in a web browser, over Web Audio.
//
// The soundtrack is decoded by the browser's own MP3 decoder while the page loads, and played by
// an AudioBufferSourceNode: the browser's audio thread plays it on its own, so the show's thread
// may be late with a frame without the music stuttering. Its position is what the listener hears:
// the context's output time stamp, less the context time the stream started at.
//
// The module is rendered by libopenmpt, built into the program as natively, so order, row and the
// end sync come from the same code; a ScriptProcessorNode pulls the samples from here. Headless
// and fixed-step runs use the virtual device as natively: nothing is heard, and positions follow
// the program clock.
#include "platform/audio.h"

#include <emscripten.h>

#include <algorithm>

#include "platform/module_player.h"
#include "platform/timer.h"

#if __has_include(<libopenmpt/libopenmpt.h>)
#define WEB_AUDIO_MODULES 1
#else
#define WEB_AUDIO_MODULES 0
#endif

// clang-format off
// The page decodes the soundtrack into Module.tvSoundtrack (an AudioBuffer, or an object with
// the same sampleRate, numberOfChannels and length) before the program starts.
EM_JS(int, web_soundtrack_info, (const char* name, int* rate, int* channels, double* frames), {
    const track = Module['tvSoundtrack'];
    if (!track || UTF8ToString(name) !== (Module['tvSoundtrackName'] || 'tavelune.mp3')) return 0;
    HEAP32[rate >> 2] = track.sampleRate;
    HEAP32[channels >> 2] = track.numberOfChannels;
    HEAPF64[frames >> 3] = track.length;
    return 1;
});

// The output: the page's AudioContext (made on the click that starts the show, as browsers start
// sound only after a gesture), or a new one. Returns its rate, 0 without Web Audio.
EM_JS(int, web_audio_open, (), {
    const Context = typeof AudioContext !== 'undefined' ? AudioContext
                    : (typeof webkitAudioContext !== 'undefined' ? webkitAudioContext : null);
    if (!Module['tvAudioContext'] && Context) {
        try {
            Module['tvAudioContext'] = new Context();
        } catch (e) {
        }
    }
    const context = Module['tvAudioContext'];
    if (!context) return 0;
    const audio = Module['tvAudio'] = {context: context, source: null, start: 0, offset: 0, processor: null};
    // The module's samples, pulled from the program on the page's thread.
    const frames = 4096;
    const processor = context.createScriptProcessor(frames, 0, 2);
    const buffer = _malloc(frames * 4);
    processor.onaudioprocess = (event) => {
        const out = event.outputBuffer;
        const left = out.getChannelData(0), right = out.getChannelData(1);
        if (!Module['_web_audio_render'] || !Module['_web_audio_render'](buffer, frames)) {
            left.fill(0);
            right.fill(0);
            return;
        }
        const samples = HEAP16.subarray(buffer >> 1, (buffer >> 1) + frames * 2);
        for (let i = 0; i < frames; ++i) {
            left[i] = samples[2 * i] / 32768;
            right[i] = samples[2 * i + 1] / 32768;
        }
    };
    processor.connect(context.destination);
    audio.processor = processor;
    return context.sampleRate;
});

EM_JS(void, web_audio_run, (int run), {
    const audio = Module['tvAudio'];
    if (!audio) return;
    if (run) audio.context.resume().catch(() => {});
    else audio.context.suspend().catch(() => {});
});

EM_JS(void, web_audio_close, (), {
    const audio = Module['tvAudio'];
    if (!audio) return;
    if (audio.source) {
        try { audio.source.stop(); } catch (e) {}
        audio.source.disconnect();
    }
    audio.processor.onaudioprocess = null;
    audio.processor.disconnect();
    Module['tvAudio'] = null;
});

// The context time the listener hears now: the output time stamp, carried forward to this
// moment; before the first stamp, the context's clock less its reported latencies.
EM_JS(double, web_audio_heard_time, (), {
    const audio = Module['tvAudio'];
    if (!audio) return 0;
    const context = audio.context;
    if (context.getOutputTimestamp) {
        const stamp = context.getOutputTimestamp();
        if (stamp.contextTime > 0 && stamp.performanceTime > 0) {
            const ahead = context.state === 'running' ? (performance.now() - stamp.performanceTime) / 1000 : 0;
            return stamp.contextTime + Math.max(0, ahead);
        }
    }
    return Math.max(0, context.currentTime - (context.baseLatency || 0) - (context.outputLatency || 0));
});

// Plays the soundtrack from `offset` seconds; returns the context time it starts at.
EM_JS(double, web_stream_start, (double offset), {
    const audio = Module['tvAudio'];
    const track = Module['tvSoundtrack'];
    if (!audio || !track || !track.getChannelData) return 0;
    if (audio.source) {
        try { audio.source.stop(); } catch (e) {}
        audio.source.disconnect();
    }
    const source = audio.context.createBufferSource();
    source.buffer = track;
    source.connect(audio.context.destination);
    const when = audio.context.currentTime;
    source.start(when, Math.min(offset, track.duration));
    audio.source = source;
    return when;
});
// clang-format on

namespace {

constexpr audio_handle stream_handle = 1;

struct stream_channel {
    bool open = false;
    long rate = 0;
    int channels = 0;
    std::uint32_t length_bytes = 0;
    bool playing = false;
    bool on_device = false;  // the browser plays it (not held to the clock)
    double device_start = 0.0;  // context time the browser started it at
    // Where the position counts from, in samples: 0, or where the device took over from the clock.
    std::uint64_t base_samples = 0;
    // Following the clock: where the program clock stood when playing began (or since base_samples).
    clock_mark play_clock;
};

struct audio_state {
    bool initialised = false;
    bool virtual_device = false;
    bool held_to_clock = false;
    bool started = false;
    int device_rate = 44100;
    stream_channel stream;
#if WEB_AUDIO_MODULES
    module_player music;
#endif
};

audio_state audio;
bool virtual_requested = false;
bool muted = false;

bool follows_clock() { return audio.virtual_device || audio.held_to_clock; }

#if WEB_AUDIO_MODULES
module_device music_device() { return {audio.device_rate, follows_clock(), nullptr}; }

void close_music() { module_close(audio.music); }

void catch_up_music() { module_catch_up(audio.music, music_device()); }
#else
void catch_up_music() {}
#endif

// The browser plays the stream from the sample the position stands at.
void stream_to_device(std::uint64_t samples)
{
    auto& s = audio.stream;
    s.base_samples = samples;
    s.device_start = web_stream_start(static_cast<double>(samples) / static_cast<double>(s.rate));
    s.on_device = true;
}

std::uint32_t stream_position()
{
    const auto& s = audio.stream;
    std::uint64_t samples = s.base_samples;
    if (!s.playing) {
        if (samples == 0) return 0;
    } else if (follows_clock() || !s.on_device) {
        samples += clock_frames_since(s.play_clock, s.rate);
    } else {
        const double heard = web_audio_heard_time() - s.device_start;
        if (heard > 0) samples += static_cast<std::uint64_t>(heard * static_cast<double>(s.rate));
    }
    const std::uint64_t bytes = samples * static_cast<std::uint64_t>(s.channels) * 2u;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, s.length_bytes));
}

}  // namespace

// The ScriptProcessorNode's pull: `frames` stereo 16-bit frames of the module; 0 when nothing plays.
extern "C" EMSCRIPTEN_KEEPALIVE int web_audio_render(std::int16_t* out, int frames)
{
#if WEB_AUDIO_MODULES
    auto& m = audio.music;
    if (muted || !audio.initialised || audio.held_to_clock || !m.module || !m.playing) return 0;
    module_render(m, audio.device_rate, out, static_cast<std::size_t>(frames));
    return 1;
#else
    (void)out, (void)frames;
    return 0;
#endif
}

void audio_use_virtual_device(bool v) { virtual_requested = v; }

void audio_hold_to_clock(bool hold)
{
    catch_up_music();
    auto& s = audio.stream;
    const bool stream_playing = s.open && s.playing;
    const std::uint64_t samples =
        stream_playing ? stream_position() / (static_cast<std::uint64_t>(s.channels) * 2u) : 0;
    audio.held_to_clock = hold;
    const clock_mark now = clock_mark_now();
    if (stream_playing) {
        s.base_samples = samples;
        s.play_clock = now;
        s.on_device = false;
        if (!follows_clock()) stream_to_device(samples);
    }
    if (!audio.virtual_device && audio.started) web_audio_run(hold ? 0 : 1);
#if WEB_AUDIO_MODULES
    if (audio.music.module && audio.music.playing) module_restart_clock(audio.music, now);
#endif
}

void audio_clock_moved() { catch_up_music(); }

void audio_emergency_stop()
{
    muted = true;
    if (audio.initialised && !audio.virtual_device) web_audio_close();
}

std::uint32_t BASS_GetVersion() { return audio_layer_version; }

int BASS_Init(int, std::uint32_t rate, std::uint32_t, void*)
{
    if (audio.initialised) return 1;
    audio.device_rate = static_cast<int>(rate);
    audio.virtual_device = virtual_requested;
    if (!audio.virtual_device) {
        // The context runs at the browser's rate; the soundtrack is resampled by the browser and
        // the module is rendered at the context's rate.
        const int device_rate = web_audio_open();
        if (device_rate <= 0) return 0;
        audio.device_rate = device_rate;
    }
    audio.initialised = true;
    return 1;
}

int BASS_Start()
{
    if (!audio.initialised) return 0;
    audio.started = true;
    // Held to the clock, the device is silent; its context runs once something can be heard.
    if (!audio.virtual_device && !audio.held_to_clock) web_audio_run(1);
    return 1;
}

int BASS_Stop()
{
    if (!audio.initialised) return 0;
    audio.started = false;
    if (!audio.virtual_device) web_audio_run(0);
    return 1;
}

int BASS_Free()
{
    if (audio.initialised && !audio.virtual_device) web_audio_close();
#if WEB_AUDIO_MODULES
    close_music();
#endif
    audio = {};
    return 1;
}

audio_handle BASS_StreamCreateFile(int from_memory, const char* file, std::uint32_t, std::uint32_t, std::uint32_t)
{
    if (!audio.initialised || from_memory) return 0;
    int rate = 0, channels = 0;
    double frames = 0;
    if (!web_soundtrack_info(file, &rate, &channels, &frames) || rate <= 0 || channels <= 0 || frames <= 0) return 0;
    auto& s = audio.stream;
    s = {};
    s.open = true;
    s.rate = rate;
    s.channels = channels;
    const double bytes = frames * channels * 2.0;
    s.length_bytes = static_cast<std::uint32_t>(std::min(bytes, 4294967295.0));
    return stream_handle;
}

std::uint32_t BASS_StreamGetLength(audio_handle h)
{
    return h == stream_handle && audio.stream.open ? audio.stream.length_bytes : 0;
}

int BASS_ChannelGetAttributes(audio_handle h, std::uint32_t* rate, int* volume, int* pan)
{
    if (h == stream_handle && audio.stream.open) {
        if (rate) *rate = static_cast<std::uint32_t>(audio.stream.rate);
#if WEB_AUDIO_MODULES
    } else if (h == music_handle && audio.music.module) {
        if (rate) *rate = static_cast<std::uint32_t>(audio.device_rate);
#endif
    } else {
        return 0;
    }
    if (volume) *volume = 100;
    if (pan) *pan = 0;
    return 1;
}

std::uint32_t BASS_ChannelGetFlags(audio_handle h)
{
    if (h == stream_handle && audio.stream.open) return audio.stream.channels == 1 ? stream_flag_mono : 0;
    return 0;
}

int BASS_StreamPlay(audio_handle h, int, std::uint32_t)
{
    if (h != stream_handle || !audio.stream.open) return 0;
    auto& s = audio.stream;
    s.playing = true;
    s.play_clock = clock_mark_now();
    if (!follows_clock()) stream_to_device(s.base_samples);
    return 1;
}

std::uint32_t BASS_ChannelGetPosition(audio_handle h)
{
    if (h == stream_handle && audio.stream.open) return stream_position();
#if WEB_AUDIO_MODULES
    if (h == music_handle && audio.music.module) {
        catch_up_music();
        return audio.music.reported;
    }
#endif
    return 0xFFFFFFFFu;
}

#if WEB_AUDIO_MODULES
audio_handle BASS_MusicLoad(int from_memory, const void* data, std::uint32_t offset, std::uint32_t length,
                            std::uint32_t)
{
    if (!audio.initialised || !from_memory) return 0;
    return module_load(audio.music, data, offset, length);
}

int BASS_MusicSetPositionScaler(audio_handle h, std::uint32_t)
{
    return h == music_handle && audio.music.module ? 1 : 0;
}

audio_handle BASS_ChannelSetSync(audio_handle h, std::uint32_t type, std::uint32_t, audio_sync_proc proc, void* user)
{
    return module_set_end_sync(audio.music, h, type, proc, user);
}

int BASS_MusicPlay(audio_handle h)
{
    if (h != music_handle || !audio.music.module) return 0;
    module_play(audio.music);
    return 1;
}

int BASS_MusicPlayEx(audio_handle h, std::uint32_t position, int, int)
{
    if (h != music_handle) return 0;
    return module_set_position(audio.music, music_device(), position & 0xFFFF, position >> 16, true);
}

int BASS_ChannelSetPosition(audio_handle h, std::uint32_t position)
{
    if (h != music_handle) return 0;
    return module_set_position(audio.music, music_device(), position & 0xFFFF, position >> 16, false);
}

int BASS_ChannelRemoveSync(audio_handle h, audio_handle sync)
{
    return module_remove_end_sync(audio.music, h, sync);
}

int BASS_MusicFree(audio_handle h)
{
    if (h != music_handle || !audio.music.module) return 0;
    close_music();
    return 1;
}
#else
// Built without libopenmpt: no module plays (the show refuses to go on without its music).
audio_handle BASS_MusicLoad(int, const void*, std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }
int BASS_MusicSetPositionScaler(audio_handle, std::uint32_t) { return 0; }
audio_handle BASS_ChannelSetSync(audio_handle, std::uint32_t, std::uint32_t, audio_sync_proc, void*) { return 0; }
int BASS_MusicPlay(audio_handle) { return 0; }
int BASS_MusicPlayEx(audio_handle, std::uint32_t, int, int) { return 0; }
int BASS_ChannelSetPosition(audio_handle, std::uint32_t) { return 0; }
int BASS_ChannelRemoveSync(audio_handle, audio_handle) { return 0; }
int BASS_MusicFree(audio_handle) { return 0; }
#endif
