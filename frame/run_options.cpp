#include "frame/run_options.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "frame/clock.h"
#include "frame/demo.h"
#include "frame/video_capture.h"
#include "platform/frame_digest.h"
#include "platform/png_write.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/window.h"

const char* const usage_text =
    "usage: tavelune [options]\n"
    "\n"
    "Plays the show: a loading screen, fourteen scenes over 256 seconds of music, then it closes.\n"
    "ESC ends it; so does closing the window. Options may be written in any case, after - or /.\n"
    "\n"
    "display and sound:\n"
    "  -windowed        play in a window (default: full screen, shape kept); it can be\n"
    "                   resized, and Alt+Enter switches between window and full screen\n"
    "  -fullscreen      full screen (the default)\n"
    "  -gdi             a window on the simple window-surface display instead of the\n"
    "                   accelerated one; the priority is not raised\n"
    "  -nosound         no audio; the show runs on the system timer (with -video: a\n"
    "                   capture without sound)\n"
    "  -nopriority      do not raise the process priority\n"
    "  -f44 -f22 -f11 -f8   audio output rate 44100, 22000, 11000 or 8000 Hz\n"
    "\n"
    "playing:\n"
    "  -scale N         the window is N times 320x200 (1 to 16, default 1; a window larger\n"
    "                   than the display gets the largest N that fits); with -video, the\n"
    "                   picture is N times 320x200 (default 3)\n"
    "  -start T         play from show time T seconds; the scenes before it run unseen\n"
    "  -nowait          draw as many frames as the machine can instead of one per\n"
    "                   display refresh\n"
    "\n"
    "for testing and capture:\n"
    "  -help            this text\n"
    "  -headless        no window and no audio device\n"
    "  -fps N           fixed-step clock, N from 1 to 1000: frame k shows time k/N, nothing\n"
    "                   waits\n"
    "  -shot T FILE     write the frame presented at show time T seconds as a PNG (repeatable);\n"
    "                   a shot that cannot be written or is never reached fails the run\n"
    "  -escat T         act as if ESC went down at show time T\n"
    "  -digest          fixed step (60 unless -fps): print every frame shown as its number,\n"
    "                   show time and a 64-bit hash of its pixels (XXH3), one line each\n"
    "  -bench           headless, fixed step (60 unless -fps): per-scene frames and speed\n"
    "  -video FILE      headless, fixed step (60 unless -fps): capture the show with its\n"
    "                   sound to FILE through ffmpeg (e.g. show.mp4); -nosound drops the sound\n";

namespace {

// A decimal number that is the whole word. strtod reads in the C locale, which the program never
// leaves; the checks keep out what it would take and a plain decimal reader would not (leading
// space or plus sign, hexadecimal, a value out of range).
bool read_number(const char* text, double& out)
{
    if (*text == '\0' || *text == '+' || std::isspace(static_cast<unsigned char>(*text)) || std::strpbrk(text, "xX"))
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return errno != ERANGE && end == text + std::strlen(text);
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The show's words that start with - or / and hold none of its options, by the show's own
// substring rule (so "-f80" counts as "-f8", as the show takes it).
std::vector<std::string> unknown_show_words(const std::string& line)
{
    static const char* const names[] = {"nopriority", "gdi", "windowed", "fullscreen", "nosound",
                                        "f44",        "f22", "f11",      "f8"};
    std::vector<std::string> unknown;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        std::string word = line.substr(at, end - at);
        at = end + 1;
        if (word.empty() || (word[0] != '-' && word[0] != '/')) continue;
        std::string lowered = word;
        for (char& c : lowered) c = lower_ascii(c);
        bool known = false;
        for (const char* name : names)
            known = known || lowered.find(std::string("-") + name) != std::string::npos ||
                    lowered.find(std::string("/") + name) != std::string::npos;
        const std::string hidden = hidden_switch_word();
        known =
            known || lowered.find("-" + hidden) != std::string::npos || lowered.find("/" + hidden) != std::string::npos;
        if (!known) unknown.push_back(word);
    }
    return unknown;
}

run_options active;
std::vector<bool> shot_taken;

using wall = std::chrono::steady_clock;
const wall::time_point process_start = wall::now();
double load_seconds = 0.0;
double last_show_seconds = 0.0;  // show time of the newest frame, for the whole run's ratio
double last_shown_seconds = -1.0;  // show time of the newest frame shown, for shots not reached
bool run_failed = false;  // a shot could not be written
bool hidden_show = false;  // the hidden show plays instead of the timeline
struct scene_stats {
    long frames = 0;
    double seconds = 0.0;
};
scene_stats stats[timeline_length];
wall::time_point last_present = wall::now();
std::uint64_t last_present_frame = 0;

void present_hook_fn(const std::uint16_t* frame)
{
    const double t = show_seconds();
    if (t >= 0.0) {
        if (t > last_shown_seconds) last_shown_seconds = t;
        for (std::size_t i = 0; i < active.shots.size(); ++i) {
            if (shot_taken[i] || t < active.shots[i].time) continue;
            shot_taken[i] = true;
            const auto rgb = rgb_from_565({frame, 320 * 200});
            errno = 0;
            if (!png_write_file(active.shots[i].file, png_encode_rgb(320, 200, rgb))) {
                // A run that asked for a picture and cannot have it has failed: it stops here
                // (as if ESC went down) rather than play on for nothing, and ends with status 1.
                std::fprintf(stderr, "tavelune: -shot: cannot write %s: %s\n", active.shots[i].file.c_str(),
                             errno ? std::strerror(errno) : "write error");
                run_failed = true;
                s_keys[vk_escape] = 1;
            }
        }
        if (active.escat >= 0.0 && t >= active.escat) s_keys[vk_escape] = 1;
    }
    if (active.digest && t >= 0.0)
        std::printf("%llu\t%.6f\t%016llx\n", static_cast<unsigned long long>(clock_frames()), t,
                    static_cast<unsigned long long>(frame_digest(frame)));
    // The capture starts with the show's first frame, where the soundtrack's first sample is.
    if (t >= 0.0 && video_active()) video_frame(frame, t);
    if (active.bench) {
        const auto now = wall::now();
        if (t > last_show_seconds) last_show_seconds = t;
        const std::uint64_t frame_number = clock_frames();
        // Each frame is charged to the scene that presented it, from the previous present on;
        // after frames that were run unseen (-start) the time since has no one frame to go to.
        const bool follows_last = frame_number == last_present_frame + 1;
        last_present_frame = frame_number;
        // The hidden show is one scene of its own, counted in the first row.
        if (const int scene = hidden_show ? 0 : current_scene(); scene >= 0 && follows_last) {
            stats[scene].frames++;
            stats[scene].seconds += std::chrono::duration<double>(now - last_present).count();
        }
        last_present = now;
    }
}

}  // namespace

std::optional<run_options> parse_run_options(int argc, const char* const* argv, std::string& error)
{
    run_options o;
    const auto keep = [&](const char* word) {
        if (!o.show_words.empty()) o.show_words += ' ';
        o.show_words += word;
    };
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] != '-' && a[0] != '/') {
            keep(a);
            continue;
        }
        // Ours, like the show's own, in any case.
        std::string word = a + 1;
        for (char& c : word) c = lower_ascii(c);
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                error = std::string(a) + " needs " + what;
                return nullptr;
            }
            return argv[++i];
        };
        // A whole number from lo to hi, or a time in seconds, after the option.
        const auto whole = [&](const char* what, int lo, int hi, int& out) {
            const char* v = value(what);
            double number = 0;
            if (!v) return false;
            if (!read_number(v, number) || number < lo || number > hi || number != static_cast<int>(number)) {
                error = std::string(a) + ": \"" + v + "\" is not a whole number from " + std::to_string(lo) + " to " +
                        std::to_string(hi);
                return false;
            }
            out = static_cast<int>(number);
            return true;
        };
        const auto seconds = [&](const char* what, double& out) {
            const char* t = value(what);
            if (!t) return false;
            if (!read_number(t, out) || out < 0) {
                error = std::string(a) + ": \"" + t + "\" is not a time in seconds";
                return false;
            }
            return true;
        };
        if (word == "help" || word == "-help" || word == "h") {
            o.help = true;
        } else if (word == "headless") {
            o.headless = true;
        } else if (word == "bench") {
            o.bench = true;
        } else if (word == "digest") {
            o.digest = true;
        } else if (word == "fps") {
            if (!whole("a number of frames per second", 1, 1000, o.fps)) return std::nullopt;
        } else if (word == "shot") {
            shot_request shot;
            if (!seconds("a time in seconds and a file name", shot.time)) return std::nullopt;
            const char* f = value("a file name after the time");
            if (!f) return std::nullopt;
            shot.file = f;
            o.shots.push_back(shot);
        } else if (word == "escat") {
            if (!seconds("a time in seconds", o.escat)) return std::nullopt;
        } else if (word == "video") {
            const char* f = value("a file name");
            if (!f) return std::nullopt;
            o.video = f;
        } else if (word == "nowait") {
            o.nowait = true;
        } else if (word == "scale") {
            if (!whole("a whole number", 1, 16, o.scale)) return std::nullopt;
        } else if (word == "start") {
            if (!seconds("a time in seconds", o.start)) return std::nullopt;
        } else {
            keep(a);
        }
    }
    o.unknown_words = unknown_show_words(o.show_words);
    if (o.bench || !o.video.empty()) {
        o.headless = true;
        if (o.fps == 0) o.fps = 60;
    }
    // A digest compares runs, and only the fixed step makes two runs draw the same frames.
    if (o.digest && o.fps == 0) o.fps = 60;
    return o;
}

void install_run_hooks(const run_options& options)
{
    active = options;
    shot_taken.assign(active.shots.size(), false);
    hidden_show = s_option(hidden_switch_word()) != 0;
    v_set_present_hook(present_hook_fn);
}

int run_end_status()
{
    int status = run_failed ? 1 : 0;
    // A shot never reached is a picture the caller expects and does not get: say which, and fail,
    // as a capture with no frame does.
    for (std::size_t i = 0; i < active.shots.size(); ++i) {
        if (shot_taken[i]) continue;
        if (last_shown_seconds < 0.0)
            std::fprintf(stderr, "tavelune: -shot %g %s: not taken, the show showed no frame\n", active.shots[i].time,
                         active.shots[i].file.c_str());
        else
            std::fprintf(stderr, "tavelune: -shot %g %s: not taken, the show ended at %.3f s\n", active.shots[i].time,
                         active.shots[i].file.c_str(), last_shown_seconds);
        status = 1;
    }
    return status;
}

void note_loading_done()
{
    load_seconds = std::chrono::duration<double>(wall::now() - process_start).count();
    last_present = wall::now();
    last_present_frame = clock_frames() - 1;
}

void print_bench_report()
{
    std::printf("scene\tname\tframes\tms/frame\tframes/s\n");
    const int rows = hidden_show ? 1 : timeline_length;
    for (int i = 0; i < rows; ++i) {
        const auto& s = stats[i];
        const double ms = s.frames ? s.seconds * 1000.0 / static_cast<double>(s.frames) : 0.0;
        const double fps = s.seconds > 0 ? static_cast<double>(s.frames) / s.seconds : 0.0;
        std::printf("%d\t%s\t%ld\t%.4f\t%.1f\n", i + 1, hidden_show ? "hidden show" : timeline[i].name, s.frames, ms,
                    fps);
    }
    std::printf("load\t%.3f s\n", load_seconds);
    // The whole run, loading included, and how many times faster than real time it played.
    const double whole = std::chrono::duration<double>(wall::now() - process_start).count();
    std::printf("whole\t%.3f\t%.1fx real time\n", whole, whole > 0 ? last_show_seconds / whole : 0.0);
    std::fflush(stdout);
}
