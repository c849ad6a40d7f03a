// The default display path: a streaming texture in the display's own pixel format, filled by the
// converter that matches it exactly. Any step that fails gives the path up and the window-surface
// path takes over.
#include <cstring>
#include <mutex>

#include "platform/display_state.h"
#include "platform/window.h"
#include "resources/heap.h"
#include "resources/report.h"

bool dx_active() { return display.renderer != nullptr; }

void dx_decodemask(std::uint32_t mask, std::uint8_t& width, std::uint8_t& shift)
{
    width = 0;
    shift = 0;
    if (mask == 0) return;
    std::uint32_t m = mask;
    while (!(m & 1)) { m >>= 1; ++shift; }
    while (m & 1) { m >>= 1; ++width; }
    if (m != 0) s_panic("dx_decodemask: invalid mask (%08lx)", static_cast<unsigned long>(mask));
}

void dx_release()
{
    if (display.texture) SDL_DestroyTexture(display.texture);
    if (display.renderer) SDL_DestroyRenderer(display.renderer);
    display.texture = nullptr;
    display.renderer = nullptr;
    display.converter = nullptr;
    display.vsync = false;
}

namespace {
// A renderer that draws with the processor (SDL's own, or OpenGL on Mesa's software rasterizers,
// as in virtual machines, remote desktops and Xvfb) scales the picture up at a high cost; the
// window-surface path scales it for much less.
bool renderer_in_software(SDL_Renderer* renderer)
{
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
    if (!(info.flags & SDL_RENDERER_ACCELERATED)) return true;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    // The renderer's context is current on this thread once it is made.
    using get_string_fn = const unsigned char* (*)(unsigned);
    const auto get_string = reinterpret_cast<get_string_fn>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned gl_renderer = 0x1F01;
    const auto* name = get_string ? reinterpret_cast<const char*>(get_string(gl_renderer)) : nullptr;
    if (!name) return false;
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (std::strstr(name, software)) return true;
    return false;
}
}  // namespace

int v_initbuffer_dx()
{
    SDL_Renderer* renderer = SDL_CreateRenderer(display.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) renderer = SDL_CreateRenderer(display.window, -1, 0);
    if (!renderer) return 0;
    if (renderer_in_software(renderer)) {
        SDL_DestroyRenderer(renderer);
        display.software_renderer_refused = true;
        return 0;
    }
    display.renderer = renderer;
    SDL_RendererInfo info;
    display.vsync = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
    const auto give_up = [] { dx_release(); return 0; };

    // Letter-boxed to keep the picture's shape at any window size.
    if (SDL_RenderSetLogicalSize(renderer, v_format.width, v_format.height) != 0) return give_up();

    const Uint32 format = SDL_GetWindowPixelFormat(display.window);
    if (format == SDL_PIXELFORMAT_UNKNOWN || SDL_ISPIXELFORMAT_INDEXED(format)) return give_up();
    int bpp = 0;
    Uint32 r = 0, g = 0, b = 0, a = 0;
    if (!SDL_PixelFormatEnumToMasks(format, &bpp, &r, &g, &b, &a)) return give_up();
    display.display = {static_cast<int>(SDL_BYTESPERPIXEL(format)) * 8, r, g, b, a};
    dx_decodemask(r, display.red_width, display.red_shift);
    dx_decodemask(g, display.green_width, display.green_shift);
    dx_decodemask(b, display.blue_width, display.blue_shift);

    display.texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, v_format.width,
                                        v_format.height);
    if (!display.texture) return give_up();

    for (auto& buffer : v_buffers) {
        buffer = static_cast<std::uint16_t*>(h_alloc(v_buffer_size, 2));
        if (!buffer) s_panic("v_initbuffer_dx: not enough memory for v_buffers.");
    }

    const pixel_layout engine{v_format.bits, v_format.red_mask, v_format.green_mask, v_format.blue_mask,
                              v_format.alpha_mask};
    display.converter = dx_findconverter(engine, display.display);
    if (!display.converter) return give_up();

    display.staging_pitch = v_format.width * SDL_BYTESPERPIXEL(format);
    display.staging.assign(static_cast<std::size_t>(display.staging_pitch) * v_format.height, 0);
    return 1;
}

namespace {
void convert_to_staging(const std::uint16_t* frame)
{
    {
        std::lock_guard lock(display.staging_lock);
        display.converter(frame, v_format.bytes_per_line, v_format.height, display.staging.data(),
                          display.staging_pitch);
    }
    v_frame_staged();
}
}  // namespace

// Both presents end in the staging buffer; the main thread scales it into the window.
void dx_present_flip(const std::uint16_t* frame, std::size_t) { convert_to_staging(frame); }
void dx_present_blit(const std::uint16_t* frame, std::size_t) { convert_to_staging(frame); }

void dx_take_staged()
{
    if (!display.texture) return;
    std::lock_guard lock(display.staging_lock);
    SDL_UpdateTexture(display.texture, nullptr, display.staging.data(), display.staging_pitch);
}

void dx_show(bool picture)
{
    SDL_SetRenderDrawColor(display.renderer, 0, 0, 0, 255);
    SDL_RenderClear(display.renderer);
    if (picture && display.texture) SDL_RenderCopy(display.renderer, display.texture, nullptr, nullptr);
    SDL_RenderPresent(display.renderer);
}
