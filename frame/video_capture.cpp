#include "frame/video_capture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/png_write.h"

extern char** environ;

namespace {
pid_t encoder = -1;
int pipe_fd = -1;
}  // namespace

bool video_active() { return pipe_fd >= 0; }

bool video_open(const std::string& file, int fps, const std::string& soundtrack, std::string& error)
{
    int fds[2];
    if (pipe(fds) != 0) {
        error = "cannot make a pipe to ffmpeg";
        return false;
    }
    // A write to a finished ffmpeg must come back as an error, not end the show.
    signal(SIGPIPE, SIG_IGN);
    const std::string rate = std::to_string(fps);
    // The file name goes to ffmpeg as one argument of its own: no shell sees it.
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "320x200", "-r", rate,
                                     "-i", "pipe:0"};
    if (!soundtrack.empty()) args.insert(args.end(), {"-i", soundtrack});
    args.insert(args.end(), {"-map", "0:v"});
    if (!soundtrack.empty()) args.insert(args.end(), {"-map", "1:a", "-c:a", "aac", "-b:a", "192k", "-shortest"});
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "medium", "-crf", "16", "-pix_fmt", "yuv420p",
                             "-vf", "scale=960:600:flags=neighbor", "--", file});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const int rc = posix_spawnp(&encoder, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        error = "cannot start ffmpeg (is it installed?)";
        return false;
    }
    pipe_fd = fds[1];
    return true;
}

void video_frame(const std::uint16_t* frame)
{
    if (pipe_fd < 0) return;
    const auto rgb = rgb_from_565({frame, 320 * 200});
    std::size_t done = 0;
    while (done < rgb.size()) {
        const ssize_t n = write(pipe_fd, rgb.data() + done, rgb.size() - done);
        if (n <= 0) {
            // ffmpeg went away; the capture stops, the show goes on.
            close(pipe_fd);
            pipe_fd = -1;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

int video_close()
{
    if (pipe_fd >= 0) close(pipe_fd);
    pipe_fd = -1;
    if (encoder < 0) return 0;
    int status = 0;
    waitpid(encoder, &status, 0);
    encoder = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
