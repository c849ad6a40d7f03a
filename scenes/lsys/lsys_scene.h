#pragma once
// The two L-system scenes: five spinning balls over the blob that drop away while the fog is
// wiped in (scene 8, to 158.3 s), and three plants and shells in turn over a background picture,
// slowly turning and waving, with a colour cycle and fades at both ends (scene 13, 204.0 to
// 242.0 s).
#include <array>
#include <cstdint>
#include <vector>

#include "scenes/lsys/turtle.h"
#include "script/lsys.h"

enum lsys_record_index { lsys_spiral03, lsys_bop02, lsys_bop01320, lsys_ball, lsys_record_count };
// The files the records are prepared from.
inline constexpr const char* lsys_file_names[lsys_record_count] = {"spiral03.l3", "bop02.l3", "bop01320.l3", "ball.l3"};

struct lsys_scene_data {
    std::uint8_t* wipe_map = nullptr;  // tinklesh.gif, 0..64: the order the fog replaces the blob
    // spiral03.l3, bop02.l3, bop01320.l3, ball.l3
    std::array<lsys, lsys_record_count> records{};
};
extern lsys_scene_data lsys_scenes;

// The lists one scene run draws a record with, sized from its "f" count; a record without any
// is fatal here, when the scene starts, naming `file` (the record's file, when known).
struct lsys_work {
    std::vector<vec3> vertices;
    std::vector<screen_point> points;
    std::vector<std::uint8_t> colours;
    explicit lsys_work(const lsys& record, const char* file = nullptr);
};

// One frame of scene 8 at t, Δ = t - t0 into the scene, drawn with `ball` (the scene's copy of
// the ball record); returns the frame.
std::uint16_t* lsys_ball_frame(float t, float delta, lsys& ball, lsys_work& work);
// The record drawn into the first v_buffers frame as its sub-scene draws it τ seconds after
// the sub-scene's start (without the colour's advance, which happens per frame).
void lsys_sub_draw(const lsys& record, float tau, lsys_work& work);
// One frame of a scene-13 sub-scene at t; `fade_out` is the picture of its last two seconds.
std::uint16_t* lsys_sub_frame(lsys& record, float ts, float te, float t, const std::uint16_t* fade_out,
                              lsys_work& work);

std::uint8_t lsys_sub_scene(lsys& record, float ts, float te);
