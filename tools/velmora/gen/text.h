#pragma once
// Text for pictures, drawn with FreeType from the DejaVu fonts: anti-aliased coverage in a plane,
// and a glow made from it.
#include <string>
#include <string_view>

#include "tools/velmora/gen/image.h"

enum class gen_align { left, centre, right };

struct gen_text_style {
    std::string font = "DejaVuSans-Bold.ttf";  // a file in the DejaVu font directory
    int pixels = 32;                           // em size in pixels
    gen_align align = gen_align::centre;
    float tracking = 0.0f;                     // extra pixels between letters
};

// Adds the coverage (0..1) of `text` to `canvas`, its baseline at y, anchored at x by the alignment.
void gen_draw_text(gen_field& canvas, std::string_view text, float x, float y, const gen_text_style& style);
// The width of `text` in pixels.
float gen_text_width(std::string_view text, const gen_text_style& style);
// A soft halo around coverage: the blurred plane scaled by strength, clamped to 1.
gen_field gen_glow(const gen_field& coverage, int radius, float strength);
