// Capture through ffmpeg needs a process of its own, which a web page cannot start.
#include "frame/video_capture.h"

bool video_open(const std::string&, int, int, const std::string&, std::string& error)
{
    error = "capture needs ffmpeg and is not available in a web browser";
    return false;
}

void video_frame(const std::uint16_t*, double) {}
int video_close() { return 0; }
bool video_active() { return false; }
void video_capture_music() {}
void video_set_show_end(double) {}
