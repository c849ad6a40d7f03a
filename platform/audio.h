#pragma once
// The sound layer. Its calls keep the contracts the show relies on: an MP3 stream played by name
// whose position is bytes of decoded audio played (the show's clock), and a module played from
// memory whose position is order and row, with a call back at its end on the audio thread.
//
// Output goes to an SDL audio device. Headless and fixed-step runs use a virtual device instead:
// nothing is heard, and positions follow the program clock (platform/timer.h), so every run sees
// the same positions at the same frames.
#include <cstddef>
#include <cstdint>

using audio_handle = std::uint32_t;
// (sync, channel, data, user)
using audio_sync_proc = void (*)(audio_handle, audio_handle, std::uint32_t, void*);

inline constexpr std::uint32_t audio_layer_version = 0x80000;
inline constexpr std::uint32_t stream_flag_8bit = 1;   // channel flags: 8-bit samples
inline constexpr std::uint32_t stream_flag_mono = 2;   // channel flags: one channel
inline constexpr std::uint32_t stream_decode_flag = 0x20000;
inline constexpr std::uint32_t sync_end = 2;            // the module reached its end
inline constexpr std::uint32_t music_flag_ramp = 1;

std::uint32_t BASS_GetVersion();
// Opens the output device at `rate`; 0 when it cannot be had.
int BASS_Init(int device, std::uint32_t rate, std::uint32_t flags, void* window);
int BASS_Start();
int BASS_Stop();
int BASS_Free();

audio_handle BASS_StreamCreateFile(int from_memory, const char* file, std::uint32_t offset,
                                   std::uint32_t length, std::uint32_t flags);
std::uint32_t BASS_StreamGetLength(audio_handle stream);
int BASS_ChannelGetAttributes(audio_handle channel, std::uint32_t* rate, int* volume, int* pan);
std::uint32_t BASS_ChannelGetFlags(audio_handle channel);
int BASS_StreamPlay(audio_handle stream, int flush, std::uint32_t flags);
// Stream: bytes of decoded audio played. Module: order in the low 16 bits, row in the high 16.
std::uint32_t BASS_ChannelGetPosition(audio_handle channel);

audio_handle BASS_MusicLoad(int from_memory, const void* data, std::uint32_t offset, std::uint32_t length,
                            std::uint32_t flags);
int BASS_MusicSetPositionScaler(audio_handle music, std::uint32_t scale);
audio_handle BASS_ChannelSetSync(audio_handle channel, std::uint32_t type, std::uint32_t param,
                                 audio_sync_proc proc, void* user);
int BASS_MusicPlay(audio_handle music);
int BASS_MusicPlayEx(audio_handle music, std::uint32_t position, int flags, int reset);
int BASS_ChannelSetPosition(audio_handle channel, std::uint32_t position);
int BASS_ChannelRemoveSync(audio_handle channel, audio_handle sync);
int BASS_MusicFree(audio_handle music);

// Ours: choose the virtual device before BASS_Init (headless and fixed-step runs).
void audio_use_virtual_device(bool virtual_device);
// Holds a real device to the program clock (the frames run before a chosen start time): it stays
// silent and positions follow the clock as on the virtual device. When the hold ends the device
// plays on from where the clock brought the stream and the module. Either way the positions go
// on from where they stand, with no jump.
void audio_hold_to_clock(bool hold);
// After each presented frame: while positions follow the clock, the module is played up to it,
// so its end sync falls on the frame where the clock passes the end even if nobody asks.
void audio_clock_moved();
// Silences output at once without waiting for anything (the panic path).
void audio_emergency_stop();
// Ours: the playing time of a module held in memory, in seconds (0 when it is no module).
double audio_module_seconds(const void* data, std::size_t size);
// Ours: on the virtual device, every piece of the module rendered (stereo 16-bit at `rate`, in
// the order it is played) is also handed to `tap`, for a capture; null stops it.
using audio_music_tap = void (*)(const std::int16_t* stereo, std::size_t frames, int rate);
void audio_set_music_tap(audio_music_tap tap);
