#include "frame/video_capture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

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
};
capture video;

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
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "superfast", "-crf", "18", "-pix_fmt", "yuv420p",
                             "-movflags", "+faststart", "-vf", size, "--", video.file});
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
    return true;
}

void video_frame(const std::uint16_t* frame, double seconds)
{
    if (!video.open || video.failed) return;
    if (video.pipe_fd < 0 && video.encoder < 0 && !start_encoder(seconds)) {
        std::fprintf(stderr, "tavelune: -video: cannot start ffmpeg\n");
        video.failed = true;
        return;
    }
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

int video_close()
{
    if (!video.open) return 0;
    video.open = false;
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
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    std::fprintf(stderr, "tavelune: -video: ffmpeg could not write %s\n", video.file.c_str());
    return 1;
}
