// Asks the X server for the window's real size. The X library is the one SDL already has loaded
// (looked up, never loaded here), so the program links nothing more than SDL.
#include <SDL.h>
#include <SDL_syswm.h>

#include <dlfcn.h>

#include "platform/display_state.h"
#include "platform/window.h"

namespace {
#if defined(SDL_VIDEO_DRIVER_X11)
using get_geometry_fn = int (*)(Display*, ::Window, ::Window*, int*, int*, unsigned*, unsigned*, unsigned*,
                                unsigned*);

get_geometry_fn find_get_geometry()
{
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    return x11 ? reinterpret_cast<get_geometry_fn>(dlsym(x11, "XGetGeometry")) : nullptr;
}
#endif
}  // namespace

bool s_window_real_size(SDL_Window* window, int& width, int& height)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    static const get_geometry_fn get_geometry = find_get_geometry();
    if (!get_geometry) return false;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!get_geometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &w, &h, &border, &depth))
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
#else
    (void)window, (void)width, (void)height;
    return false;
#endif
}

SDL_Rect v_letterbox(int width, int height)
{
    const int fw = v_format.width, fh = v_format.height;
    // Compared as products, so the picture's shape is kept exactly where it fits exactly.
    if (static_cast<long>(width) * fh >= static_cast<long>(height) * fw) {
        const int w = static_cast<int>(static_cast<long>(height) * fw / fh);
        return {(width - w) / 2, 0, w, height};
    }
    const int h = static_cast<int>(static_cast<long>(width) * fh / fw);
    return {0, (height - h) / 2, width, h};
}
