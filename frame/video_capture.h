#pragma once
// Capture of the show to a video file through ffmpeg: every frame the timeline presents, at the
// fixed step's rate, with the soundtrack laid under it from its first sample.
#include <cstdint>
#include <string>

// Starts ffmpeg writing `file` at `fps` frames a second; `soundtrack` may be empty (no audio).
// Returns false with `error` filled when ffmpeg cannot be started.
bool video_open(const std::string& file, int fps, const std::string& soundtrack, std::string& error);
// Adds one engine frame (320 x 200, 5:6:5).
void video_frame(const std::uint16_t* frame);
// Ends the stream and waits for ffmpeg; returns its exit status (0 when all went well).
int video_close();
bool video_active();
