// The window-surface path's present: the staged 5:6:5 frame converted once at its own size by
// the converter that matches the window surface's format, then scaled by nearest neighbour into
// the surface, a row of lookups for each new source row and a copy for each repeated one. SDL's
// own scaled blit between two formats goes pixel by pixel through its general blitter, which
// cost a quarter of a core for a 1280x800 window.
#include <cstring>
#include <vector>

#include "platform/display_state.h"
#include "platform/window.h"

namespace {

struct scaler {
    pixel_converter convert = nullptr;
    Uint32 format = SDL_PIXELFORMAT_UNKNOWN;
    std::vector<std::uint8_t> frame;  // the frame in the surface's format, at its own size
    int frame_pitch = 0;
    std::vector<int> source_x;  // for each column of the destination, its source column
    int width = 0;
};
scaler cache;

// The converter for the surface's format, chosen again only when the format changes.
bool prepare(const SDL_PixelFormat* format)
{
    if (cache.format == format->format) return cache.convert != nullptr;
    cache.format = format->format;
    const pixel_layout engine{v_format.bits, v_format.red_mask, v_format.green_mask, v_format.blue_mask,
                              v_format.alpha_mask};
    const pixel_layout surface{format->BytesPerPixel * 8, format->Rmask, format->Gmask, format->Bmask, format->Amask};
    cache.convert =
        format->BytesPerPixel == 2 || format->BytesPerPixel == 4 ? dx_findconverter(engine, surface) : nullptr;
    cache.frame_pitch = v_format.width * format->BytesPerPixel;
    cache.frame.assign(static_cast<std::size_t>(cache.frame_pitch) * v_format.height, 0);
    cache.width = 0;
    return cache.convert != nullptr;
}

template <typename pixel>
void scale_rows(const SDL_Rect& dst, std::uint8_t* target, int target_pitch)
{
    const int* sx = cache.source_x.data();
    int last_source = -1;
    std::uint8_t* last_row = nullptr;
    for (int y = 0; y < dst.h; ++y) {
        const int source = static_cast<int>(static_cast<long>(y) * v_format.height / dst.h);
        auto* out =
            target + static_cast<std::ptrdiff_t>(dst.y + y) * target_pitch + dst.x * static_cast<int>(sizeof(pixel));
        if (source == last_source) {
            std::memcpy(out, last_row, static_cast<std::size_t>(dst.w) * sizeof(pixel));
        } else {
            const auto* in = reinterpret_cast<const pixel*>(cache.frame.data() +
                                                            static_cast<std::ptrdiff_t>(source) * cache.frame_pitch);
            auto* o = reinterpret_cast<pixel*>(out);
            for (int x = 0; x < dst.w; ++x) o[x] = in[sx[x]];
        }
        last_source = source;
        last_row = out;
    }
}

}  // namespace

bool v_scale_supports(Uint32 format)
{
    SDL_PixelFormat* f = SDL_AllocFormat(format);
    if (!f) return false;
    const bool supported = prepare(f);
    SDL_FreeFormat(f);
    return supported;
}

bool v_scale_into_surface(const std::uint8_t* frame, int frame_pitch, SDL_Surface* target, const SDL_Rect& dst)
{
    if (!prepare(target->format) || dst.w <= 0 || dst.h <= 0) return false;
    if (dst.x < 0 || dst.y < 0 || dst.x + dst.w > target->w || dst.y + dst.h > target->h) return false;
    cache.convert(reinterpret_cast<const std::uint16_t*>(frame), frame_pitch, v_format.height, cache.frame.data(),
                  cache.frame_pitch);
    if (cache.width != dst.w) {
        cache.source_x.resize(static_cast<std::size_t>(dst.w));
        for (int x = 0; x < dst.w; ++x)
            cache.source_x[static_cast<std::size_t>(x)] =
                static_cast<int>(static_cast<long>(x) * v_format.width / dst.w);
        cache.width = dst.w;
    }
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
    auto* pixels = static_cast<std::uint8_t*>(target->pixels);
    if (target->format->BytesPerPixel == 4)
        scale_rows<std::uint32_t>(dst, pixels, target->pitch);
    else
        scale_rows<std::uint16_t>(dst, pixels, target->pitch);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    return true;
}
