#include "scenes/act1/passes.h"

#include <algorithm>

#include "geometry/blend.h"
#include "resources/heap.h"

std::uint8_t* fade8_table = nullptr;
fade16_halves fade16_table;
zoom_rect_record zoom_rect;

void fade8_table_build()
{
    fade8_table = static_cast<std::uint8_t*>(h_alloc(64 * 256, 16));
    for (int k = 0; k < 64; ++k)
        for (int l = 0; l < 256; ++l) fade8_table[k * 256 + l] = static_cast<std::uint8_t>(l * k / 63);
}

// The same weighted parts as the blend table's, with the low half kept as bytes.
void fade16_table_build()
{
    fade16_table.high = static_cast<std::uint16_t*>(h_alloc(64 * 256 * sizeof(std::uint16_t), 17));
    fade16_table.low = static_cast<std::uint8_t*>(h_alloc(64 * 256, 16));
    for (int w = 0; w < 64; ++w)
        for (int v = 0; v < 256; ++v) {
            fade16_table.high[w * 256 + v] = blend_part_hi(w, v);
            fade16_table.low[w * 256 + v] = static_cast<std::uint8_t>(blend_part_lo(w, v));
        }
}

void fade8(int level, const std::uint8_t* src, std::uint8_t* dst)
{
    const std::uint8_t* const row = fade8_table + std::clamp(level, 0, 63) * 256;
    for (int i = 0; i < frame_pixels; i += 4) {
        dst[i] = row[src[i]];
        dst[i + 1] = row[src[i + 1]];
        dst[i + 2] = row[src[i + 2]];
        dst[i + 3] = row[src[i + 3]];
    }
}

void fade16(int w, const std::uint16_t* src, std::uint16_t* dst)
{
    const std::uint16_t* const high = fade16_table.high + w * 256;
    const std::uint8_t* const low = fade16_table.low + w * 256;
    for (int i = 0; i < frame_pixels; ++i) {
        const unsigned p = src[i];
        dst[i] = static_cast<std::uint16_t>(high[p >> 8] + low[p & 255]);
    }
}

void fade16_mix(int w, const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* dst)
{
    const std::uint16_t* const high_a = fade16_table.high + (63 - w) * 256;
    const std::uint8_t* const low_a = fade16_table.low + (63 - w) * 256;
    const std::uint16_t* const high_b = fade16_table.high + w * 256;
    const std::uint8_t* const low_b = fade16_table.low + w * 256;
    for (int i = 0; i < frame_pixels; ++i) {
        const unsigned pa = a[i], pb = b[i];
        dst[i] = static_cast<std::uint16_t>(high_a[pa >> 8] + low_a[pa & 255] + high_b[pb >> 8] + low_b[pb & 255]);
    }
}

namespace {

template <typename Pixel>
void zoom_rect_pass(const Pixel* src, Pixel* dst)
{
    const zoom_rect_record r = zoom_rect;
    const std::int32_t du = ((r.x1 - r.x0) << 16) / frame_width;
    const std::int32_t dv = ((r.y1 - r.y0) << 16) / frame_height;
    std::int32_t v = r.y0 << 16;
    for (int y = 0; y < frame_height; ++y, v += dv, dst += frame_width) {
        const Pixel* const row = src + (v >> 16) * frame_width;
        std::int32_t u = r.x0 << 16;
        for (int x = 0; x < frame_width; ++x, u += du) dst[x] = row[u >> 16];
    }
}

}  // namespace

void zoom_rect16(const std::uint16_t* src, std::uint16_t* dst) { zoom_rect_pass(src, dst); }
void zoom_rect8(const std::uint8_t* src, std::uint8_t* dst) { zoom_rect_pass(src, dst); }
