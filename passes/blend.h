#pragma once
// Whole-frame passes over 320x200 16-bit 5:6:5 frames: the zoom-trail feedback pass with its
// displacement map, and the cross-fades whose weight (0..63) comes per pixel from a byte map.
// A cross-fade never multiplies: every weighted colour part is looked up in `blend_table`.
#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int frame_width = 320;
inline constexpr int frame_height = 200;
inline constexpr int frame_pixels = frame_width * frame_height;

// Weighted colour parts of one pixel byte, each field scaled by w/63 and rounded to nearest:
// the high byte carries red and green's upper three bits, the low byte green's lower three and
// blue. A weighted pixel is hi + lo; two weights summing to 63 never carry between fields.
std::uint16_t blend_part_hi(int w, int h);
std::uint16_t blend_part_lo(int w, int l);

// 64 KB: the high-byte half (64 rows of 256) followed by the low-byte half.
extern std::uint16_t* blend_table;
inline constexpr std::size_t blend_half = 64 * 256;
inline const std::uint16_t* blend_hi_row(int w) { return blend_table + w * 256; }
inline const std::uint16_t* blend_lo_row(int w) { return blend_table + blend_half + w * 256; }

// The widest vector instructions the passes may use where the processor has them; every path
// gives the same pixels, and tests step through all of them.
enum class vector_paths { none, avx2, avx512 };
extern vector_paths passes_vector;
// Whether this processor has what a path needs (the plain loop runs everywhere).
bool vector_path_supported(vector_paths path);
// Whether a pass takes `path`: passes_vector allows it and the processor has it.
inline bool passes_use(vector_paths path) { return passes_vector >= path && vector_path_supported(path); }

// Source pixel index of every pixel for the feedback pass.
extern std::uint16_t* zoom_map;

// A brightness estimate split by pixel byte; lum_hi[h] + lum_lo[l] lies in 20..56.
extern const std::array<std::uint8_t, 256> lum_hi;
extern const std::array<std::uint8_t, 256> lum_lo;
// clamp(n - 64, 0, 63): 65 zeros, 1..62, then 65 entries of 63.
extern const std::array<std::uint8_t, 192> wipe_ramp;

void blend_table_build();
// Builds the default map on the first call; later calls return the same table.
std::uint16_t* zoom_map_build();

// In place: F[i] = F[i] / 2^s + q - q / 2^s per field, q = F[D[i]] as the frame stands, visiting
// from the centre outward. Selector 0 gives s = 1, any other s = 2.
void zoom_feedback(std::uint16_t* frame, const std::uint16_t* map, int selector);

// O[i] = A[i] weighted w + B[i] weighted 63 - w. O may be A or B. Weights beyond 63 count as 63.
void blend_by_map(const std::uint16_t* a, const std::uint16_t* b, const std::uint8_t* z, std::uint16_t* out);
void blend_by_map_n(const std::uint16_t* a, const std::uint16_t* b, const std::uint8_t* z, std::uint16_t* out,
                    int n);
// w = brightness of A[i] times Z[i] / 64.
void blend_by_map_lum(const std::uint16_t* a, const std::uint16_t* b, const std::uint8_t* z, std::uint16_t* out);
// w = wipe_ramp[Z[i] + phase]: as the phase (0..127) grows, larger map values turn to A first.
void blend_wipe(const std::uint16_t* a, const std::uint16_t* b, const std::uint8_t* z, std::uint16_t* out,
                int phase);
void blend_wipe_n(const std::uint16_t* a, const std::uint16_t* b, const std::uint8_t* z, std::uint16_t* out,
                  int phase, int n);
