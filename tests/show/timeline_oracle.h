#pragma once
// What a viewer's clock says about the timeline, worked out from the scene end times alone:
// which frames of a fixed-step run each scene presents, and what -bench prints for them.
#include <array>
#include <cmath>
#include <sstream>
#include <string>

#include "tests/support/run_program.h"

inline constexpr int scene_count = 14;

// When each scene lets go, as the show stores the times (single precision: 88.4 is stored a
// little above 88.4, 152.2 a little below).
inline constexpr std::array<float, scene_count> scene_end_times = {
    5.0f, 31.0f, 57.0f, 88.4f, 100.0f, 129.0f, 152.2f, 158.3f, 165.0f, 178.0f, 200.0f, 204.0f, 242.0f, 256.0f};
// The l-system triple tests its end on the time of the frame it has just drawn, so its last
// frame is the first one at or after its end; every other scene tests the clock after the
// present, so its last frame is the one before.
inline constexpr int scene_that_keeps_its_end_frame = 12;

// Frame k of a run at `fps` frames a second is drawn at k / fps seconds.
struct timeline_frames {
    std::array<long, scene_count> first{};  // each scene's first frame
    std::array<long, scene_count> count{};  // and how many it presents
    long total = 0;
};

// The first frame drawn at or after `seconds` (single precision, compared exactly).
inline long first_frame_at(float seconds, int fps)
{
    const long double at = static_cast<long double>(seconds) * fps;  // exact: 24 bits times a small number
    return static_cast<long>(std::ceil(at));
}

inline timeline_frames frames_of_timeline(int fps)
{
    timeline_frames t;
    long next = 0;
    for (int i = 0; i < scene_count; ++i) {
        t.first[static_cast<std::size_t>(i)] = next;
        long end = first_frame_at(scene_end_times[static_cast<std::size_t>(i)], fps);
        if (i == scene_that_keeps_its_end_frame) ++end;
        t.count[static_cast<std::size_t>(i)] = end - next;
        next = end;
    }
    t.total = next;
    return t;
}

// The same run with ESC going down at `escat` seconds (a time between two frames, or 0): the
// frame drawn at or after it is the last one, and no later scene presents anything.
inline std::array<long, scene_count> frames_with_escape_at(double escat, int fps)
{
    const timeline_frames t = frames_of_timeline(fps);
    const auto last = static_cast<long>(std::ceil(escat * fps));
    std::array<long, scene_count> count{};
    for (std::size_t i = 0; i < count.size(); ++i) {
        if (last >= t.first[i] + t.count[i])
            count[i] = t.count[i];
        else if (last >= t.first[i])
            count[i] = last - t.first[i] + 1;
    }
    return count;
}

// The frames column of -bench's scene lines ("N<tab>name<tab>frames<tab>ms<tab>fps"); -1 where
// a line is missing.
inline std::array<long, scene_count> bench_frames(const std::string& output)
{
    std::array<long, scene_count> frames;
    frames.fill(-1);
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string number, name, count;
        if (!std::getline(fields, number, '\t') || !std::getline(fields, name, '\t') || !std::getline(fields, count, '\t'))
            continue;
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
        const int scene = std::stoi(number);
        if (scene >= 1 && scene <= scene_count) frames[static_cast<std::size_t>(scene - 1)] = std::stol(count);
    }
    return frames;
}

// A run built with the sanitizers reports what they found on stderr (and leaks at exit).
inline bool has_sanitizer_report(const std::string& output)
{
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error", "ERROR: UndefinedBehaviorSanitizer"})
        if (output.find(mark) != std::string::npos) return true;
    return false;
}
