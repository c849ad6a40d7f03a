#pragma once
// Our own options, beyond the show's word options: headless runs, the fixed-step clock, shots,
// ESC at a set time, the benchmark and capture. Values are read from the next word as given.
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
    int fps = 0;  // 0: real time
    std::vector<shot_request> shots;
    double escat = -1.0;  // < 0: never
    std::string video;
};

// Parses argv; on a malformed option returns nullopt and fills `error`.
std::optional<run_options> parse_run_options(int argc, const char* const* argv, std::string& error);
extern const char* const usage_text;

// Installs the present hook that takes shots, presses ESC at -escat and counts bench frames.
void install_run_hooks(const run_options& options);
// Prints the bench table (after the show ended).
void print_bench_report();
// Called when the loading phase ends, for the bench's load time.
void note_loading_done();
