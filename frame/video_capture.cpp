#include "frame/video_capture.h"

#include <signal.h>
#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/audio.h"
#include "platform/png_write.h"

extern char** environ;

namespace {
struct capture {
    bool open = false;
    bool failed = false;
    std::string file;
    int fps = 0;
    int scale = 3;
    std::string soundtrack;
    pid_t encoder = -1;
    int pipe_fd = -1;
    // The module's sound of the hidden show: raw stereo 16-bit samples in a scratch file, and
    // the picture alone in another until both are put together.
    bool music = false;
    std::FILE* music_samples = nullptr;
    std::string music_file, picture_file;
    int music_rate = 0;
    double first_seconds = 0.0;
    // The progress line on a terminal.
    double show_end = 0.0;
    double last_seconds = 0.0;
    std::chrono::steady_clock::time_point started, last_report;
    bool reported = false;
};
capture video;

void keep_music(const std::int16_t* stereo, std::size_t frames, int rate)
{
    if (!video.music_samples) return;
    video.music_rate = rate;
    std::fwrite(stereo, sizeof(std::int16_t) * 2, frames, video.music_samples);
}

// A scratch file of our own in the temporary directory; "" when none can be made.
std::string scratch_file(const char* pattern_tail, std::FILE** stream)
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/tavelune-video-XXXXXX" + pattern_tail;
    const int fd = mkstemps(path.data(), static_cast<int>(std::strlen(pattern_tail)));
    if (fd < 0) return "";
    if (stream) {
        *stream = fdopen(fd, "wb");
    } else {
        close(fd);
    }
    return path;
}

// Runs a program with its arguments (no shell) and waits for it; true when it succeeded.
bool run_and_wait(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What an encoder shows while it works: show time reached, the share done, and the speed.
void report_progress(double seconds, bool last)
{
    if (!isatty(STDERR_FILENO)) return;
    const auto now = std::chrono::steady_clock::now();
    if (!last && video.reported && now - video.last_report < std::chrono::milliseconds(500)) return;
    video.last_report = now;
    video.reported = true;
    const double wall = std::chrono::duration<double>(now - video.started).count();
    const double done = seconds - video.first_seconds;
    char share[32] = "";
    if (video.show_end > video.first_seconds)
        std::snprintf(share, sizeof share, " (%.0f%%)",
                      100.0 * std::min(1.0, done / (video.show_end - video.first_seconds)));
    std::fprintf(stderr, "\rtavelune: -video: %.1f s of show%s, %.1fx real time   ", seconds, share,
                 wall > 0 ? done / wall : 0.0);
    if (last) std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Whether a program of this name can be run from PATH, as posix_spawnp would find it.
bool on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string dir = end > at ? dirs.substr(at, end - at) : ".";
        if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// Starts ffmpeg with the soundtrack from `seconds` on.
bool start_encoder(double seconds)
{
    int fds[2];
    if (pipe(fds) != 0) return false;
    // A write to a finished ffmpeg must come back as an error, not end the show.
    signal(SIGPIPE, SIG_IGN);
    const std::string rate = std::to_string(video.fps);
    char offset[32];
    std::snprintf(offset, sizeof offset, "%.6f", seconds);
    // The file name goes to ffmpeg as one argument of its own: no shell sees it.
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "320x200", "-r", rate,
                                     "-i", "pipe:0"};
    if (!video.soundtrack.empty()) {
        if (seconds > 0.0) args.insert(args.end(), {"-ss", offset});
        args.insert(args.end(), {"-i", video.soundtrack});
    }
    args.insert(args.end(), {"-map", "0:v"});
    if (!video.soundtrack.empty()) args.insert(args.end(), {"-map", "1:a", "-c:a", "aac", "-b:a", "192k", "-shortest"});
    // Pixels become sharp-edged blocks (nearest neighbour). The superfast preset at quality 18
    // encodes the whole show in well under half its running time on two cores and keeps the
    // blocks' edges clean; slower presets cost two to five times the time for smaller files.
    const std::string size = "scale=" + std::to_string(320 * video.scale) + ":" + std::to_string(200 * video.scale) +
                             ":flags=neighbor";
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "superfast", "-crf", "18", "-pix_fmt", "yuv420p"});
    if (video.music)
        args.insert(args.end(), {"-vf", size, "-f", "matroska", "--", video.picture_file});
    else
        args.insert(args.end(), {"-movflags", "+faststart", "-vf", size, "--", video.file});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const int rc = posix_spawnp(&video.encoder, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        video.encoder = -1;
        return false;
    }
    video.pipe_fd = fds[1];
    return true;
}
}  // namespace

bool video_active() { return video.open; }

void video_set_show_end(double seconds) { video.show_end = seconds; }

void video_capture_music()
{
    if (!video.open) return;
    video.music = true;
    video.music_file = scratch_file(".pcm", &video.music_samples);
    video.picture_file = scratch_file(".mkv", nullptr);
    audio_set_music_tap(keep_music);
}

bool video_open(const std::string& file, int fps, int scale, const std::string& soundtrack, std::string& error)
{
    if (!on_path("ffmpeg")) {
        error = "cannot start ffmpeg (is it installed?)";
        return false;
    }
    video = {};
    video.open = true;
    video.file = file;
    video.fps = fps;
    video.scale = scale;
    video.soundtrack = soundtrack;
    video.started = std::chrono::steady_clock::now();
    return true;
}

void video_frame(const std::uint16_t* frame, double seconds)
{
    if (!video.open || video.failed) return;
    if (video.music && (video.music_file.empty() || video.picture_file.empty() || !video.music_samples)) {
        std::fprintf(stderr, "tavelune: -video: cannot make scratch files for the sound: %s\n", std::strerror(errno));
        video.failed = true;
        return;
    }
    if (video.pipe_fd < 0 && video.encoder < 0) {
        video.first_seconds = seconds;
        if (!start_encoder(seconds)) {
            std::fprintf(stderr, "tavelune: -video: cannot start ffmpeg\n");
            video.failed = true;
            return;
        }
    }
    video.last_seconds = seconds;
    report_progress(seconds, false);
    if (video.pipe_fd < 0) return;
    const auto rgb = rgb_from_565({frame, 320 * 200});
    std::size_t done = 0;
    while (done < rgb.size()) {
        const ssize_t n = write(video.pipe_fd, rgb.data() + done, rgb.size() - done);
        if (n <= 0) {
            // ffmpeg went away; the capture stops, the show goes on.
            close(video.pipe_fd);
            video.pipe_fd = -1;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

namespace {
// The picture made alone, and the module's sound from the first frame's time on, into the file.
bool join_music()
{
    char rate[16], offset[32];
    std::snprintf(rate, sizeof rate, "%d", video.music_rate);
    std::snprintf(offset, sizeof offset, "%.6f", video.first_seconds);
    // The picture is copied as it is; only the sound is encoded.
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", video.picture_file};
    args.insert(args.end(), {"-f", "s16le", "-ar", rate, "-ac", "2", "-ss", offset, "-i", video.music_file});
    args.insert(args.end(), {"-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k"});
    args.insert(args.end(), {"-shortest", "-movflags", "+faststart", "--", video.file});
    return run_and_wait(std::move(args));
}

int finish_close()
{
    if (video.pipe_fd >= 0) close(video.pipe_fd);
    video.pipe_fd = -1;
    if (video.failed) return 1;
    if (video.encoder < 0) {
        std::fprintf(stderr, "tavelune: -video: no frame of the show to capture\n");
        return 1;
    }
    int status = 0;
    waitpid(video.encoder, &status, 0);
    video.encoder = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "tavelune: -video: ffmpeg could not write %s\n",
                     (video.music ? video.picture_file : video.file).c_str());
        return 1;
    }
    if (!video.music) return 0;
    if (video.music_rate == 0) {
        std::fprintf(stderr, "tavelune: -video: the module was not heard (no sound to capture)\n");
        return 1;
    }
    if (std::fflush(video.music_samples) != 0 || !join_music()) {
        std::fprintf(stderr, "tavelune: -video: ffmpeg could not write %s\n", video.file.c_str());
        return 1;
    }
    return 0;
}
}  // namespace

int video_close()
{
    if (!video.open) return 0;
    video.open = false;
    if (video.reported) report_progress(video.last_seconds, true);
    const int status = finish_close();
    if (video.music) {
        audio_set_music_tap(nullptr);
        if (video.music_samples) std::fclose(video.music_samples);
        video.music_samples = nullptr;
        if (!video.music_file.empty()) unlink(video.music_file.c_str());
        if (!video.picture_file.empty()) unlink(video.picture_file.c_str());
    }
    return status;
}
