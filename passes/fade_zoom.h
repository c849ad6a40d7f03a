#pragma once
// Whole-frame passes shared by the scenes: fades of 8-bit and 16-bit frames through 64-level
// tables, and the rectangle zoom. Each pass picks its table row once per call; the pixel loops
// only look up and add.
#include <cstdint>

// 64 rows of 256 bytes on a 64 KB boundary: entry (k, l) = floor(l * k / 63).
extern std::uint8_t* fade8_table;

// Each field of a pixel scaled by w/63 is high[w][p >> 8] + low[w][p & 255]. The high half is
// 64 rows of 256 16-bit entries on a 128 KB boundary, the low half 64 rows of 256 bytes on a
// 64 KB boundary (low-byte parts always fit in 8 bits).
struct fade16_halves {
    std::uint16_t* high = nullptr;
    std::uint8_t* low = nullptr;
};
extern fade16_halves fade16_table;

// The source rectangle of the zoom passes, 0 <= x0 <= x1 <= 320, 0 <= y0 <= y1 <= 200; each
// caller stores it right before the call.
struct zoom_rect_record {
    std::int32_t x0, y0, x1, y1;
};
extern zoom_rect_record zoom_rect;

void fade8_table_build();
void fade16_table_build();

// D[i] = fade8_table[clamp(level, 0, 63)][S[i]]; D may be S.
void fade8(int level, const std::uint8_t* src, std::uint8_t* dst);
// D = S scaled by w/63 (w kept within 0..63); D may be S.
void fade16(int w, const std::uint16_t* src, std::uint16_t* dst);
// D = A weighted 63 - w plus B weighted w (w kept within 0..63): w = 0 gives A, 63 gives B; D may
// be A or B.
void fade16_mix(int w, const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* dst);

// Stretch zoom_rect of S over the whole of D, nearest sample in 16.16 steps. A rectangle outside
// the frame is pulled into it.
void zoom_rect16(const std::uint16_t* src, std::uint16_t* dst);
void zoom_rect8(const std::uint8_t* src, std::uint8_t* dst);
