#pragma once
// The show's clock: the soundtrack's play position, or the millisecond timer without sound.
#include <cstdint>

#include "platform/audio.h"

extern std::uint8_t sound_off;
extern std::uint32_t start_ms;
extern audio_handle music_stream;
extern float bytes_per_second;

// Seconds of the show, single precision.
float demo_time();
// The same reading in double precision, not rounded to float.
double demo_seconds();
// The same clock in whole milliseconds: the position over bytes_per_second times 1000,
// truncated, or the timer's milliseconds since the timeline started.
std::uint32_t demo_ms();
// A scene's end test: position against bytes_per_second * seconds with the music, whole
// milliseconds since the timeline started with the timer.
bool scene_end_reached(float end_seconds, std::uint32_t end_ms);

// The output rate the options ask for: "f44", "f22", "f11", "f8", the first found; 44100 by default.
std::uint32_t output_rate_from_options();
// Opens the device and the soundtrack; falls back to the timer when no device can be had.
void music_setup();
// Starts the music (or notes the timer's start) as the first scene begins.
void timeline_start();
bool timeline_started();
// The clock that shots and -escat go by: demo_time once the timeline runs, otherwise seconds
// since show_clock_start (the hidden part), and -1 before either.
void show_clock_start();
double show_seconds();
// Stops and releases the audio layer at the end of the window.
void music_shutdown();
