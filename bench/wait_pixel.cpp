// Waits until a point of a window shows a given colour on the X display: the moment a page has been drawn,
// as the screen shows it.
//   qc-wait-pixel WINDOW X Y RRGGBB [TIMEOUT_MS]
// WINDOW is an X window id (decimal or 0x...), X and Y are in the window's own coordinates; a negative Y counts
// up from the window's bottom edge. Exits 0 once the point has the colour, 1 at the time-out (10 s by
// default), 2 on bad arguments or no display.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
// The window may not be viewable yet, or may go away: such errors only mean "not drawn yet".
int ignoreErrors(Display*, XErrorEvent*) { return 0; }
}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s WINDOW X Y RRGGBB [TIMEOUT_MS]\n", argv[0]);
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    const unsigned long want = std::strtoul(argv[4], nullptr, 16) & 0xffffffUL;
    const long timeoutMs = argc > 5 ? std::atol(argv[5]) : 10000;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int code = 1;
    while (std::chrono::steady_clock::now() < deadline) {
        int row = y;
        XWindowAttributes attributes;
        if (y < 0) row = XGetWindowAttributes(display, window, &attributes) ? attributes.height + y : -1;
        if (XImage* image = row < 0 ? nullptr : XGetImage(display, window, x, row, 1, 1, AllPlanes, ZPixmap)) {
            const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffffUL;
            XDestroyImage(image);
            if (pixel == want) {
                code = 0;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XCloseDisplay(display);
    return code;
}
