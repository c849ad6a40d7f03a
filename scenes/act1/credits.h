#pragma once
// The skybox-and-credits scene: a turning sky cube with a zoom trail, a band laid over it through
// a mask, three credit entries that play one after another, and a closing picture with rays.
#include <cstdint>
#include <string>

// One credit entry, as credits.scr gives it.
struct credit_record {
    std::uint8_t* blur = nullptr;     // polar_sample source block; comes into focus
    std::uint8_t* overlay = nullptr;  // fades in; joined to the blur picture by OR
    std::uint8_t* rays = nullptr;     // brightens and dims with light rays
    std::int32_t dx = 0, dy = 0;      // blur centre minus (160, 100)
    std::int32_t ray_x = 0, ray_y = 0;
    float t[6] = {};  // cut the entry into five stretches
};

inline constexpr int credit_max_records = 3;

struct credits_script {
    float end = 0;  // T_end: the credits give way to the closing picture
    float out = 0;  // T_out: the closing picture has faded out
    credit_record records[credit_max_records];
};
extern credits_script credits;

struct skybox_pictures {
    std::uint8_t* band_mask = nullptr;  // banda.gif: weights 0..63, 63 shows the cube
};
extern skybox_pictures skybox_data;

void skybox_load();
std::uint8_t skybox_run();
// Reads credits.scr and loads the pictures it names.
void credits_load();

// The reading itself, from the text the script reader holds: the two times, then record after
// record (entry `count` of credits.records, its numbers; the names of its pictures into `names`)
// until the text has no further token. A fourth record is fatal.
struct credit_names {
    std::string blur, overlay, rays;
};
void credits_read_header();
bool credits_read_record(int count, credit_names& names);

// Draws phase p (0..351) of one entry onto P, writing Q; other phases draw nothing.
void credit_show(int phase, const credit_record& record, const std::uint16_t* p, std::uint16_t* q);
// The entry and phase at time s (entry -1 or phase -1: nothing to draw).
struct credit_moment {
    int entry;
    int phase;
};
credit_moment credit_at(float s);
// One of the cube's angles (radians) e milliseconds into the scene, turning at `rate` radians a
// millisecond: the product formed in double and rounded once to float.
float skybox_turn(std::uint32_t e, double rate);
