#pragma once
// Our own options, beyond the show's word options: headless runs, the fixed-step clock, shots,
// ESC at a set time, the benchmark, capture, the window's scale, unpaced frames and a start time.
// Values are read from the next word as given. Our options and their values are taken out of the
// line before the show's words are looked for, so a file name can never switch a show option.
#include <optional>
#include <string>
#include <vector>

struct shot_request {
    double time;
    std::string file;
};

struct run_options {
    bool help = false;
    bool headless = false;
    bool bench = false;
    bool digest = false;  // one line per frame shown: number, show time, hash of its pixels
    int fps = 0;  // 0: real time
    std::vector<shot_request> shots;
    double escat = -1.0;  // < 0: never
    std::string video;
    bool nowait = false;  // real-time play draws as many frames as it can
    int scale = 0;        // 0: not given; the window is scale times 320 x 200, a capture too
    int window_scale() const { return scale ? scale : 1; }
    // Captures default to 3x: big enough to watch, quick enough to encode.
    int video_scale() const { return scale ? scale : 3; }
    double start = 0.0;   // show time to start playing from
    // The words of the command line that are not ours, joined by spaces: where the show's own
    // word options are looked for.
    std::string show_words;
    // Words of show_words that look like options (- or / first) and switch nothing: typing
    // errors, worth a warning. The show plays on.
    std::vector<std::string> unknown_words;
};

// Parses argv; on a malformed option returns nullopt and fills `error`.
std::optional<run_options> parse_run_options(int argc, const char* const* argv, std::string& error);
extern const char* const usage_text;

// Installs the present hook that takes shots, presses ESC at -escat and counts bench frames.
void install_run_hooks(const run_options& options);
// After the show ended: 1 when a shot could not be written or was never reached (each is named
// on stderr), else 0.
int run_end_status();
// Prints the bench table (after the show ended).
void print_bench_report();
// Called when the loading phase ends, for the bench's load time.
void note_loading_done();
