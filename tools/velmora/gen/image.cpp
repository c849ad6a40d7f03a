/*
 * Gives the float fields, paletted images and RGB images that generators build content from. It
 * also gives the tools to fill and shape fields: seeded gradient noise, linear and radial
 * gradients, separable box blur, normalization and wipes. Fields are produced and reshaped as
 * floats. gen_quantize, gen_mask or gen_colourize then turn them into images, with
 * gen_palette_ramp building the palettes and gen_palette_rises testing them. gen_noise draws its
 * lattice gradients from one gen_random, so the same seed and sizes give the same field.
 */
#include "tools/velmora/gen/image.h"

#include <algorithm>
#include <cmath>
#include <numbers>

gen_field::gen_field(int w, int h, float fill) : width(w), height(h), v(static_cast<std::size_t>(w) * h, fill) {}

// Samples bilinearly with both axes wrapping. For x = -0.25 and width 4: fx = -1, tx = 0.75, x0 =
// 3 and x1 = 0.
float gen_field::sample_wrap(float x, float y) const
{
    const float fx = std::floor(x), fy = std::floor(y);
    const float tx = x - fx, ty = y - fy;
    auto wrap = [](int i, int n) { return ((i % n) + n) % n; };
    const int x0 = wrap(static_cast<int>(fx), width), y0 = wrap(static_cast<int>(fy), height);
    const int x1 = (x0 + 1) % width, y1 = (y0 + 1) % height;
    const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * tx;
    const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * tx;
    return top + (bottom - top) * ty;
}

gen_image::gen_image(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0) {}

// Packs the 256 palette entries as r, g, b triples.
std::array<std::uint8_t, 768> gen_image::palette_bytes() const
{
    std::array<std::uint8_t, 768> out{};
    for (int i = 0; i < 256; ++i) {
        out[i * 3] = palette[i].r;
        out[i * 3 + 1] = palette[i].g;
        out[i * 3 + 2] = palette[i].b;
    }
    return out;
}

gen_rgb_image::gen_rgb_image(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {}

std::vector<std::uint8_t> gen_rgb_image::bytes() const
{
    std::vector<std::uint8_t> out;
    out.reserve(pixels.size() * 3);
    for (const gen_rgb& p : pixels) {
        out.push_back(p.r);
        out.push_back(p.g);
        out.push_back(p.b);
    }
    return out;
}

// A 32-bit xorshift step with shifts 13, 17 and 5; each call advances the shared state.
std::uint32_t gen_random::next()
{
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

namespace {

// A unit gradient per lattice point, from a table hashed by the wrapped lattice coordinates.
struct gen_lattice {
    int cells_x, cells_y;
    std::vector<float> gx, gy;
    // Gradients are drawn in index order from the caller's generator, so the octaves of one
    // gen_noise call consume a single sequence.
    gen_lattice(int cx, int cy, gen_random& random) : cells_x(cx), cells_y(cy), gx(cx * cy), gy(cx * cy)
    {
        for (std::size_t i = 0; i < gx.size(); ++i) {
            const double a = random.unit() * 2.0 * std::numbers::pi;
            gx[i] = static_cast<float>(std::cos(a));
            gy[i] = static_cast<float>(std::sin(a));
        }
    }
    float dot(int ix, int iy, float dx, float dy) const
    {
        // Taking the lattice coordinates modulo the cell counts makes the noise tile: ix + 1 ==
        // cells_x wraps to column 0.
        const std::size_t i = static_cast<std::size_t>(iy % cells_y) * cells_x + (ix % cells_x);
        return gx[i] * dx + gy[i] * dy;
    }
    // x, y in lattice units, 0 <= x < cells_x.
    float at(float x, float y) const
    {
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        const float dx = x - ix, dy = y - iy;
        // The quintic fade 6t^5 - 15t^4 + 10t^3 has zero slope and curvature at 0 and 1, hiding
        // the cell borders.
        auto fade = [](float t) { return t * t * t * (t * (t * 6 - 15) + 10); };
        const float u = fade(dx), w = fade(dy);
        const float a = dot(ix, iy, dx, dy), b = dot(ix + 1, iy, dx - 1, dy);
        const float c = dot(ix, iy + 1, dx, dy - 1), d = dot(ix + 1, iy + 1, dx - 1, dy - 1);
        const float top = a + (b - a) * u, bottom = c + (d - c) * u;
        return top + (bottom - top) * w;
    }
};

// Box-averages each row over 2r+1 samples; past the edges it either wraps around or repeats the
// edge value.
void blur_rows(const gen_field& in, gen_field& out, int r, bool wrap)
{
    const int w = in.width;
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < w; ++x) {
            float sum = 0.0f;
            for (int k = -r; k <= r; ++k) {
                int xx = x + k;
                xx = wrap ? ((xx % w) + w) % w : std::clamp(xx, 0, w - 1);
                sum += in.at(xx, y);
            }
            out.at(x, y) = sum / static_cast<float>(2 * r + 1);
        }
    }
}

// Transposing lets the column passes reuse blur_rows.
gen_field transpose(const gen_field& f)
{
    gen_field t(f.height, f.width);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) t.at(y, x) = f.at(x, y);
    return t;
}

}  // namespace

gen_field gen_noise(int width, int height, int cells, int octaves, float gain, std::uint32_t seed)
{
    gen_random random(seed);
    gen_field out(width, height);
    float amplitude = 1.0f;
    for (int o = 0; o < octaves; ++o) {
        // Each octave doubles the cells across, and cy keeps the cells square: 8 cells on a
        // 256x128 field gives cy = 4.
        const int cx = cells << o;
        const int cy = std::max(1, static_cast<int>(std::lround(static_cast<double>(cx) * height / width)));
        const gen_lattice lattice(cx, cy, random);
        // sx and sy map pixels to lattice units, so each octave spans exactly its cells and tiles
        // the field.
        const float sx = static_cast<float>(cx) / width, sy = static_cast<float>(cy) / height;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) out.at(x, y) += amplitude * lattice.at(x * sx, y * sy);
        amplitude *= gain;
    }
    gen_normalize(out);
    return out;
}

gen_field gen_linear_gradient(int width, int height, float angle)
{
    gen_field out(width, height);
    const float dx = std::cos(angle), dy = std::sin(angle);
    float lo = 1e30f, hi = -1e30f;
    // A linear projection is extreme at the corners, so checking the four corners gives the range;
    // a single-pixel field keeps span 1.
    for (int y : {0, height - 1})
        for (int x : {0, width - 1}) {
            lo = std::min(lo, x * dx + y * dy);
            hi = std::max(hi, x * dx + y * dy);
        }
    const float span = hi > lo ? hi - lo : 1.0f;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out.at(x, y) = (x * dx + y * dy - lo) / span;
    return out;
}

gen_field gen_radial_gradient(int width, int height, float cx, float cy, float radius)
{
    gen_field out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.at(x, y) = std::min(1.0f, std::hypot(x + 0.5f - cx, y + 0.5f - cy) / radius);
    return out;
}

gen_field gen_blur(const gen_field& f, int radius, bool wrap)
{
    // Three box passes per axis approximate a Gaussian. After each pass the swap puts the result
    // back into a, or t for columns.
    if (radius <= 0) return f;
    gen_field a = f, b(f.width, f.height);
    for (int pass = 0; pass < 3; ++pass) {
        blur_rows(a, b, radius, wrap);
        a.v.swap(b.v);
    }
    gen_field t = transpose(a), u(t.width, t.height);
    for (int pass = 0; pass < 3; ++pass) {
        blur_rows(t, u, radius, wrap);
        t.v.swap(u.v);
    }
    return transpose(t);
}

void gen_normalize(gen_field& f, float lo, float hi)
{
    // Maps the minimum to lo and the maximum to hi; a constant field becomes lo everywhere.
    const auto [mn, mx] = std::minmax_element(f.v.begin(), f.v.end());
    const float a = *mn, span = *mx - *mn;
    for (float& x : f.v) x = span > 0 ? lo + (x - a) / span * (hi - lo) : lo;
}

gen_palette gen_palette_ramp(std::span<const gen_palette_stop> stops)
{
    gen_palette p{};
    for (std::size_t s = 0; s + 1 < stops.size(); ++s) {
        const auto& a = stops[s];
        const auto& b = stops[s + 1];
        // Fills each stretch between consecutive stops linearly. For stops {0, black} and {100,
        // (150,110,70)}, index 50 gets t = 0.5 and so (75,55,35). Entries outside every stretch
        // stay black.
        for (int i = a.index; i <= b.index; ++i) {
            const float t = b.index > a.index ? static_cast<float>(i - a.index) / (b.index - a.index) : 0.0f;
            auto mix = [t](int u, int v) { return static_cast<std::uint8_t>(std::lround(u + (v - u) * t)); };
            p[i] = {mix(a.colour.r, b.colour.r), mix(a.colour.g, b.colour.g), mix(a.colour.b, b.colour.b)};
        }
    }
    if (stops.size() == 1) p[stops[0].index] = stops[0].colour;
    return p;
}

gen_palette gen_grey_palette()
{
    gen_palette p{};
    for (int i = 0; i < 256; ++i) p[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)};
    return p;
}

// Luma weights 299, 587 and 114, scaled by 1000 to stay in integers.
int gen_brightness(gen_rgb c) { return 299 * c.r + 587 * c.g + 114 * c.b; }

bool gen_palette_rises(const gen_palette& p)
{
    for (int i = 1; i < 256; ++i)
        if (gen_brightness(p[i]) < gen_brightness(p[i - 1])) return false;
    return true;
}

gen_image gen_quantize(const gen_field& f, int levels, const gen_palette& palette)
{
    gen_image out(f.width, f.height);
    out.palette = palette;
    for (std::size_t i = 0; i < f.v.size(); ++i)
        out.pixels[i] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(f.v[i] * (levels - 1))), 0, levels - 1));
    return out;
}

gen_image gen_mask(const gen_field& f, int max_value)
{
    gen_palette grey{};
    // Builds a grey ramp over 0..max_value (max 3 gives 0, 85, 170, 255), leaving the other
    // entries black.
    for (int i = 0; i <= max_value; ++i) {
        const auto g = static_cast<std::uint8_t>(i * 255 / max_value);
        grey[i] = {g, g, g};
    }
    return gen_quantize(f, max_value + 1, grey);
}

gen_field gen_wipe_linear(int width, int height, float angle) { return gen_linear_gradient(width, height, angle); }

gen_field gen_wipe_radial(int width, int height)
{
    // Divides by the half-diagonal, then normalizes so the central value maps to the low end and
    // the corners to the high end.
    gen_field f = gen_radial_gradient(width, height, width * 0.5f, height * 0.5f, std::hypot(width * 0.5f, height * 0.5f));
    gen_normalize(f);
    return f;
}

gen_field gen_wipe_dissolve(const gen_field& wipe, float strength, std::uint32_t seed)
{
    const gen_field noise = gen_noise(wipe.width, wipe.height, 8, 4, 0.55f, seed);
    gen_field out(wipe.width, wipe.height);
    // strength blends wipe toward noise; 0 keeps the wipe's order and 1 is pure noise,
    // renormalized either way.
    for (std::size_t i = 0; i < out.v.size(); ++i) out.v[i] = wipe.v[i] * (1.0f - strength) + noise.v[i] * strength;
    gen_normalize(out);
    return out;
}

gen_rgb gen_mix(gen_rgb a, gen_rgb b, float t)
{
    // t is clamped, so values outside 0..1 give a or b exactly.
    t = std::clamp(t, 0.0f, 1.0f);
    const auto m = [t](int x, int y) { return static_cast<std::uint8_t>(std::lround(x + (y - x) * t)); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

gen_rgb_image gen_colourize(const gen_field& f, const gen_palette& palette)
{
    gen_rgb_image out(f.width, f.height);
    for (std::size_t i = 0; i < f.v.size(); ++i)
        out.pixels[i] = palette[std::clamp(static_cast<int>(std::lround(f.v[i] * 255.0f)), 0, 255)];
    return out;
}
