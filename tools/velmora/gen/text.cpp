/*
 * Renders text into a coverage plane and measures it, using FreeType. Each public call opens its
 * own gen_face, which loads the style's font at the style's pixel size and frees both FreeType
 * objects when it leaves scope. walk_text is the only glyph loop. It kerns between neighbouring
 * glyphs, renders each one and passes its bitmap and pen position to a callback. Measuring passes
 * a callback that ignores the bitmap, while drawing passes one that adds coverage. gen_draw_text
 * walks the text twice: first to get the width that alignment needs, then to paint.
 */
#include "tools/velmora/gen/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <memory>

#include "resources/report.h"

namespace {

// Joined to style.font by plain concatenation, so this trailing slash is what separates the
// directory from the file name.
constexpr const char* font_directory = "/usr/share/fonts/truetype/dejavu/";

// One FreeType library and face per call: text is drawn a few times per run, so nothing is cached.
struct gen_face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The library is created before the face because the face is opened from it. Any failure goes
    // to s_panic.
    explicit gen_face(const gen_text_style& style)
    {
        const std::string path = font_directory + style.font;
        if (FT_Init_FreeType(&library)) s_panic("gen: FreeType does not start");
        if (FT_New_Face(library, path.c_str(), 0, &face)) s_panic("gen: cannot open the font %s", path.c_str());
        // A pixel width of 0 tells FreeType to use the height for the width as well.
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(style.pixels));
    }
    ~gen_face()
    {
        // The face is released before the library that owns it. Each is skipped when it was never
        // created.
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    // A copy would make two destructors free the same handles.
    gen_face(const gen_face&) = delete;
    gen_face& operator=(const gen_face&) = delete;
};

// Walks the glyphs of a text in pixels, calling draw(bitmap, left, top) for each; returns the advance.
template <class Draw>
float walk_text(gen_face& f, std::string_view text, float tracking, Draw draw)
{
    float pen = 0.0f;
    FT_UInt previous = 0;
    // Each byte is looked up as its own character code, so a multi-byte UTF-8 sequence becomes
    // several lookups.
    for (unsigned char ch : text) {
        const FT_UInt glyph = FT_Get_Char_Index(f.face, ch);
        // Kerning applies only between two glyphs that were found, since index 0 is the missing
        // glyph. Values are 26.6 fixed point, so k.x = -128 moves the pen -2 pixels.
        if (previous && glyph && FT_HAS_KERNING(f.face)) {
            FT_Vector k;
            FT_Get_Kerning(f.face, previous, glyph, FT_KERNING_DEFAULT, &k);
            pen += static_cast<float>(k.x) / 64.0f;
        }
        if (FT_Load_Glyph(f.face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) s_panic("gen: cannot render '%c'", ch);
        const FT_GlyphSlot slot = f.face->glyph;
        draw(slot->bitmap, pen + static_cast<float>(slot->bitmap_left), static_cast<float>(slot->bitmap_top));
        // The advance is also 26.6, and tracking is added after every glyph.
        pen += static_cast<float>(slot->advance.x) / 64.0f + tracking;
        previous = glyph;
    }
    // Takes back the tracking added after the last glyph, so tracking only counts between letters.
    // For advances 10 and 11 with tracking 2, the width is 10+2+11+2-2 = 23.
    return pen - (text.empty() ? 0.0f : tracking);
}

}  // namespace

float gen_text_width(std::string_view text, const gen_text_style& style)
{
    gen_face f(style);
    return walk_text(f, text, style.tracking, [](const FT_Bitmap&, float, float) {});
}

void gen_draw_text(gen_field& canvas, std::string_view text, float x, float y, const gen_text_style& style)
{
    gen_face f(style);
    const float width = walk_text(f, text, style.tracking, [](const FT_Bitmap&, float, float) {});
    // For width 40 and x 100, the text starts at 100 (left), 80 (centre) or 60 (right).
    const float start = style.align == gen_align::left ? x : style.align == gen_align::centre ? x - width / 2 : x - width;
    const int ox = static_cast<int>(std::lround(start)), oy = static_cast<int>(std::lround(y));
    walk_text(f, text, style.tracking, [&](const FT_Bitmap& bm, float left, float top) {
        // bitmap_top is measured upward from the baseline while rows go down. With baseline 100
        // and top 20, the glyph's first row is 80.
        const int gx = ox + static_cast<int>(std::lround(left)), gy = oy - static_cast<int>(top);
        for (unsigned r = 0; r < bm.rows; ++r)
            for (unsigned c = 0; c < bm.width; ++c) {
                const int px = gx + static_cast<int>(c), py = gy + static_cast<int>(r);
                // Pixels outside the canvas are skipped, so text may run off any edge.
                if (px < 0 || py < 0 || px >= canvas.width || py >= canvas.height) continue;
                // Rows are pitch bytes apart. Each 0..255 coverage byte becomes 0..1.
                const float a = bm.buffer[r * static_cast<unsigned>(bm.pitch) + c] / 255.0f;
                float& dst = canvas.at(px, py);
                // Coverage adds up and saturates at 1 where glyphs overlap.
                dst = std::min(1.0f, dst + a);
            }
    });
}

gen_field gen_glow(const gen_field& coverage, int radius, float strength)
{
    gen_field g = gen_blur(coverage, radius);
    // A blurred value of 0.3 with strength 2.5 becomes 0.75, and 0.5 becomes 1.
    for (float& v : g.v) v = std::min(1.0f, v * strength);
    return g;
}
