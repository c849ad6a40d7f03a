// velmora icon OUT.png [SIZE]: the show's icon for desktop menus: a glowing "t" over rings of
// water on a deep blue ground, SIZE pixels square (default 128).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/png_write.h"
#include "tools/velmora/command.h"
#include "tools/velmora/gen/text.h"

namespace {

// Declared ahead so the command record below can point at it.
int run_icon(std::span<const std::string> args);
const velmora_command icon_command{"icon", "OUT.png [SIZE]",
                                   "draw the show's icon, SIZE pixels square (16 to 512, default 128)", run_icon};
VELMORA_COMMAND(icon_command);

// Clamps to 0..1 and rounds to a byte: 0.5 becomes 127.5 and rounds to 128, while anything above 1
// gives 255.
std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

int run_icon(std::span<const std::string> args)
{
    if (args.empty() || args.size() > 2) return velmora_usage_error(icon_command);
    int size = 128;
    if (args.size() == 2) {
        char* end = nullptr;
        const long n = std::strtol(args[1].c_str(), &end, 10);
        // Anything that is not a plain integer from 16 to 512 is a usage error.
        if (args[1].empty() || *end != '\0' || n < 16 || n > 512) return velmora_usage_error(icon_command);
        size = static_cast<int>(n);
    }
    const float s = static_cast<float>(size);
    gen_field letter(size, size);
    gen_text_style style;
    // The glyph is 90% of the icon's height and is placed at half its width and 80% of its height;
    // at 128 pixels that is 115 px at (64, 102.4).
    style.pixels = static_cast<int>(s * 0.9f);
    gen_draw_text(letter, "t", s * 0.5f, s * 0.8f, style);
    // The second argument is size/16, but never below 1: 8 at 128 pixels, 1 at 16.
    const gen_field halo = gen_glow(letter, std::max(1, size / 16), 1.2f);

    // Row-major, three bytes a pixel.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size) * size * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Pixel centres are mapped to 0..1, measured from a point at 62% of the height, below
            // the middle and under the letter.
            const float dx = (static_cast<float>(x) + 0.5f) / s - 0.5f, dy = (static_cast<float>(y) + 0.5f) / s - 0.62f;
            const float r = std::sqrt(dx * dx + dy * dy);
            // Deep water, lighter towards the middle, with rings spreading from under the letter.
            const float ground = 0.55f * (1.0f - std::min(1.0f, r * 1.6f));
            // cos(60r) repeats every 2π/60 ≈ 0.105 of the width. The fourth power narrows the
            // bright bands, and they fade out by r ≈ 0.556.
            const float rings =
                0.12f * std::pow(0.5f + 0.5f * std::cos(r * 60.0f), 4.0f) * (1.0f - std::min(1.0f, r * 1.8f));
            const float glow = halo.at(x, y), ink = letter.at(x, y);
            const float red = 0.02f + 0.10f * ground + rings * 0.6f + 0.55f * glow;
            const float green = 0.05f + 0.35f * ground + rings + 0.75f * glow;
            const float blue = 0.18f + 0.70f * ground + rings + 0.95f * glow;
            auto* p = &rgb[(static_cast<std::size_t>(y) * size + x) * 3];
            // The letter's coverage is added to all three channels, so the clamp in channel turns
            // its strokes towards white.
            p[0] = channel(red + ink);
            p[1] = channel(green + ink);
            p[2] = channel(blue + ink);
        }
    if (!png_write_file(args[0], png_encode_rgb(size, size, rgb))) {
        std::fprintf(stderr, "velmora icon: cannot write %s\n", args[0].c_str());
        return 1;
    }
    return 0;
}

}  // namespace
