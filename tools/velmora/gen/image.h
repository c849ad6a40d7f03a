#pragma once
// The picture-making kit of the generators: float planes to compose in, noise, gradients, blurs,
// palettes, and the conversion to the 8-bit and colour pictures the writers take.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

struct gen_rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const gen_rgb&) const = default;
};
using gen_palette = std::array<gen_rgb, 256>;

// A plane of floats, usually 0..1: coverage, height, brightness, the order of a wipe.
struct gen_field {
    int width = 0, height = 0;
    std::vector<float> v;
    gen_field() = default;
    gen_field(int w, int h, float fill = 0.0f);
    float& at(int x, int y) { return v[static_cast<std::size_t>(y) * width + x]; }
    float at(int x, int y) const { return v[static_cast<std::size_t>(y) * width + x]; }
    // Bilinear sample with wrap-around, x and y in pixels.
    float sample_wrap(float x, float y) const;
};

// An 8-bit picture: palette indices with their palette (GIF, RIX), or grey levels (grey JPEG).
struct gen_image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    gen_palette palette{};
    gen_image() = default;
    gen_image(int w, int h);
    std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::array<std::uint8_t, 768> palette_bytes() const;
};

// A colour picture for a JPEG; chroma is sampled 2x1 unless subsample_2x2 asks for 2x2.
struct gen_rgb_image {
    int width = 0, height = 0;
    std::vector<gen_rgb> pixels;
    bool subsample_2x2 = false;
    int quality = 90;  // libjpeg's 1..100
    gen_rgb_image() = default;
    gen_rgb_image(int w, int h);
    gen_rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::vector<std::uint8_t> bytes() const;
};

// The generators' random numbers: a fixed-seed xorshift, the same sequence on every machine.
class gen_random {
public:
    explicit gen_random(std::uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    std::uint32_t next();
    float unit() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }  // 0 <= u < 1
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

private:
    std::uint32_t state_;
};

// Gradient noise that tiles: `cells` lattice cells across the width (and as many per pixel down the
// height), `octaves` layers each at twice the frequency and `gain` times the amplitude of the last.
// The result is normalised to 0..1. Tiles in both directions when width / cells divides the height.
gen_field gen_noise(int width, int height, int cells, int octaves, float gain, std::uint32_t seed);

// Gradients from 0 to 1: along the direction `angle` (radians, 0 = left to right) across the
// picture, and outwards from (cx, cy) reaching 1 at `radius`.
gen_field gen_linear_gradient(int width, int height, float angle);
gen_field gen_radial_gradient(int width, int height, float cx, float cy, float radius);

// Box blur of the given radius run three times (close to a Gaussian); wrap treats the plane as a tile.
gen_field gen_blur(const gen_field& f, int radius, bool wrap = false);
// Rescales the plane linearly so that its smallest value becomes lo and its largest hi.
void gen_normalize(gen_field& f, float lo = 0.0f, float hi = 1.0f);

// Palettes. A stop puts a colour at an index; the entries between stops are interpolated.
struct gen_palette_stop {
    int index;
    gen_rgb colour;
};
gen_palette gen_palette_ramp(std::span<const gen_palette_stop> stops);
gen_palette gen_grey_palette();
// Brightness as the show's grey conversion weighs it (0.299 R + 0.587 G + 0.114 B), times 1000.
int gen_brightness(gen_rgb c);
// True when no entry is darker than the one before it.
bool gen_palette_rises(const gen_palette& p);

// Maps 0..1 to 0..levels-1 (rounded, clamped): indices into a rising palette, or mask weights.
gen_image gen_quantize(const gen_field& f, int levels, const gen_palette& palette);
// Mask or wipe map with weights 0..max_value and a grey palette.
gen_image gen_mask(const gen_field& f, int max_value);

// Wipe maps: the value of a pixel is when it turns, 0 first and 1 last.
gen_field gen_wipe_linear(int width, int height, float angle);
gen_field gen_wipe_radial(int width, int height);
// A dissolve: a linear or radial wipe broken up by noise of the given strength.
gen_field gen_wipe_dissolve(const gen_field& wipe, float strength, std::uint32_t seed);

// a toward b by t (clamped to 0..1), each component rounded to nearest.
gen_rgb gen_mix(gen_rgb a, gen_rgb b, float t);

// Colours a plane through a palette (0..1 across its 256 entries).
gen_rgb_image gen_colourize(const gen_field& f, const gen_palette& palette);
