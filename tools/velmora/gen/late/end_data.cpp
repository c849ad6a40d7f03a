// The closing picture: the show's name and its dedication, quiet and luminous on a night-blue
// ground, so the glow versions the end scene makes from it bloom from the letters.
#include <algorithm>
#include <cmath>

#include "tools/velmora/gen/act1/act1_kit.h"
#include "tools/velmora/gen/registry.h"
#include "tools/velmora/gen/text.h"

namespace {

using act1_kit::rgb_clamp;
using act1_kit::text_style;

constexpr int W = 320, H = 200;

// Each pixel is built in layers: the ground from the gradient and cloud, the halos added on top,
// then the three text layers laid over by their coverage; the stars come after, on the finished
// picture.
gen_content make_whisper()
{
    const gen_field radial = gen_radial_gradient(W, H, 160.0f, 92.0f, 210.0f);
    const gen_field cloud = gen_noise(W, H, 5, 4, 0.5f, 0x3D15u);

    gen_field title(W, H), line(W, H), signature(W, H);
    gen_draw_text(title, "tavelune", 160.0f, 96.0f, text_style("DejaVuSerif-Italic.ttf", 50, 1.5f));
    gen_draw_text(line, "a tribute to orven tulke", 160.0f, 126.0f, text_style("DejaVuSerif.ttf", 15, 1.2f));
    gen_draw_text(signature, "velmora  2026", 160.0f, 186.0f, text_style("DejaVuSans.ttf", 9, 2.0f));
    const gen_field title_halo = gen_glow(title, 7, 1.3f);
    const gen_field line_halo = gen_glow(line, 4, 1.1f);

    gen_random random(0x5717u);
    gen_rgb_image out(W, H);
    out.quality = 95;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The cloud is centred on zero, so it darkens as often as it lightens; at the
            // gradient's centre blue is 52, and 210 pixels out it falls to 10, give or take 8.
            const float r = radial.at(x, y), c = cloud.at(x, y) - 0.5f;
            // Night blue, lighter behind the words.
            float red = 18.0f - 14.0f * r + 8.0f * c, green = 22.0f - 17.0f * r + 9.0f * c,
                  blue = 52.0f - 42.0f * r + 16.0f * c;
            const float th = title_halo.at(x, y), lh = line_halo.at(x, y);
            red += 70.0f * th + 40.0f * lh, green += 80.0f * th + 52.0f * lh, blue += 120.0f * th + 90.0f * lh;
            const float t = title.at(x, y), l = line.at(x, y), s = signature.at(x, y);
            // Coverage 1 replaces the colour outright and 0 leaves it, so the halo shows only
            // around the letters, and a later layer covers an earlier one.
            const auto over = [&](float a, float cr, float cg, float cb) {
                red += (cr - red) * a, green += (cg - green) * a, blue += (cb - blue) * a;
            };
            over(t, 255.0f, 236.0f, 206.0f);
            over(l, 196.0f, 214.0f, 250.0f);
            // Scaled to 0.8, the signature never fully hides the ground.
            over(s * 0.8f, 120.0f, 136.0f, 170.0f);
            out.at(x, y) = rgb_clamp(red, green, blue);
        }
    // A few far stars, kept off the words.
    for (int i = 0; i < 90; ++i) {
        const int x = random.below(W), y = random.below(H);
        // A rejected spot is not drawn again elsewhere, so fewer than 90 stars may show.
        if (title_halo.at(x, y) + line_halo.at(x, y) > 0.05f) continue;
        // The product of two uniforms leans towards small values, so most stars stay dim: b runs
        // 0.25 to 0.75.
        const float b = 0.25f + 0.5f * random.unit() * random.unit();
        const gen_rgb p = out.at(x, y);
        out.at(x, y) = rgb_clamp(p.r + 200.0f * b, p.g + 205.0f * b, p.b + 230.0f * b);
    }
    return out;
}

GEN_FILE("whisper.jpg", gen_rule{.width = W, .height = H}, make_whisper);

}  // namespace
