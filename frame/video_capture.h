#pragma once
// Capture of the show to a video file through ffmpeg: every frame the show presents, at the
// fixed step's rate, with the soundtrack laid under it from the time of the first frame captured
// (0 for the whole show, later with -start).
#include <cstdint>
#include <string>

// Prepares a capture to `file` at `fps` frames a second, each pixel a `scale` x `scale` block;
// `soundtrack` may be empty (no audio).
// Returns false with `error` filled when ffmpeg cannot be found. ffmpeg itself starts with the
// first frame, when the time the soundtrack must start from is known.
bool video_open(const std::string& file, int fps, int scale, const std::string& soundtrack, std::string& error);
// Adds one engine frame (320 x 200, 5:6:5) shown at `seconds` of show time.
void video_frame(const std::uint16_t* frame, double seconds);
// The hidden show has no soundtrack file: its module's sound, as the audio layer renders it in
// step with the frames, is kept while the show runs and laid under the picture at the end.
void video_capture_music();
// Where the show will end, in show seconds, for the progress line (0: not known).
void video_set_show_end(double seconds);
// Ends the stream and waits for ffmpeg; 0 when all went well, else 1 after saying what failed.
int video_close();
bool video_active();
