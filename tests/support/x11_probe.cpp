// A small X11 helper for the real-window tests:
//   x11_probe wait TITLE SECONDS   prints "ID WIDTH HEIGHT" of the window named TITLE once it is mapped
//   x11_probe lit ID [X Y W H]     prints how many pixels of the window (or of that part of it)
//                                  are not black
//   x11_probe close ID             asks the window to close as a window manager would
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The window's name as UTF-8 (_NET_WM_NAME), which is all some windows carry (SDL's message
// box names itself only so).
bool utf8_name_is(Display* d, Window w, const char* title)
{
    const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, net_wm_name, 0, 256, False, AnyPropertyType, &type, &format, &count, &after, &data) !=
            Success ||
        !data)
        return false;
    const bool match = format == 8 && std::strlen(title) == count && std::memcmp(data, title, count) == 0;
    XFree(data);
    return match;
}

Window find_named(Display* d, Window w, const char* title)
{
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        const bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match) return w;
    } else if (utf8_name_is(d, w, title)) {
        return w;
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) found = find_named(d, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

// A window of a show that has just ended may go while the tree is walked; the calls on it then
// fail, which the walk takes as "not this one" instead of ending the probe.
int ignore_error(Display*, XErrorEvent*) { return 0; }

int probe(Display* d, int argc, char** argv)
{
    const std::string cmd = argv[1];
    if (cmd == "wait") {
        const double limit = argc > 3 ? std::atof(argv[3]) : 10.0;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < limit) {
            if (Window w = find_named(d, DefaultRootWindow(d), argv[2])) {
                XWindowAttributes a;
                if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
                    std::printf("%lu %d %d\n", w, a.width, a.height);
                    return 0;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 1;
    }
    const Window w = std::strtoul(argv[2], nullptr, 10);
    if (cmd == "lit") {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, w, &a)) return 1;
        int x0 = 0, y0 = 0, width = a.width, height = a.height;
        if (argc >= 7) {
            x0 = std::atoi(argv[3]), y0 = std::atoi(argv[4]), width = std::atoi(argv[5]), height = std::atoi(argv[6]);
            if (x0 < 0 || y0 < 0 || width <= 0 || height <= 0 || x0 + width > a.width || y0 + height > a.height) return 1;
        }
        XImage* img = XGetImage(d, w, x0, y0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!img) return 1;
        long lit = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (XGetPixel(img, x, y) & 0xFFFFFF) ++lit;
        XDestroyImage(img);
        std::printf("%ld\n", lit);
        return 0;
    }
    if (cmd == "close") {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XSync(d, False);
        return 0;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    XSetErrorHandler(ignore_error);
    // The server may still be starting when the first probe runs.
    Display* d = nullptr;
    for (int tries = 0; tries < 100 && !(d = XOpenDisplay(nullptr)); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!d) {
        std::fprintf(stderr, "x11_probe: no display\n");
        return 1;
    }
    const int status = probe(d, argc, argv);
    XCloseDisplay(d);
    return status;
}
