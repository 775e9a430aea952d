// Clicks a point of a window, then watches a region of it until it has stopped changing: the time from the
// click to the region's last change is when a page was drawn for good, as the screen shows it.
//   qc-last-change WINDOW CLICK_X CLICK_Y X Y WIDTH HEIGHT [QUIET_MS] [TIMEOUT_MS]
// WINDOW is an X window id (decimal or 0x...); points are in the window's own coordinates. The region counts
// as settled once it has changed, shows more than one colour (an area not drawn yet is all background) and
// has then stayed the same for QUIET_MS (3000 by default).
// Prints "last_change_ms=N first_change_ms=F changes=C" and exits 0; exits 1 when the region never changed
// or never settled before TIMEOUT_MS (30000 by default), 2 on bad arguments or no display.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The window may be resized or go away meanwhile: a failed grab only means "no new picture".
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

long msSince(Clock::time_point t0) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8) {
        std::fprintf(stderr, "usage: %s WINDOW CLICK_X CLICK_Y X Y WIDTH HEIGHT [QUIET_MS] [TIMEOUT_MS]\n", argv[0]);
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const int clickX = std::atoi(argv[2]), clickY = std::atoi(argv[3]);
    const int x = std::atoi(argv[4]), y = std::atoi(argv[5]);
    const unsigned width = unsigned(std::atoi(argv[6])), height = unsigned(std::atoi(argv[7]));
    const long quietMs = argc > 8 ? std::atol(argv[8]) : 3000;
    const long timeoutMs = argc > 9 ? std::atol(argv[9]) : 30000;
    if (width == 0 || height == 0) return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);

    // The region is read through shared memory where the server offers it: the probe then costs the display
    // server (which draws the console too) a copy, not a transfer of the whole area at every look.
    XShmSegmentInfo shm{};
    XImage* shared = nullptr;
    if (XShmQueryExtension(display)) {
        const int screen = DefaultScreen(display);
        shared = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                                 ZPixmap, nullptr, &shm, width, height);
        if (shared) {
            shm.shmid = shmget(IPC_PRIVATE, size_t(shared->bytes_per_line) * height, IPC_CREAT | 0600);
            void* at = shm.shmid < 0 ? nullptr : shmat(shm.shmid, nullptr, 0);
            shm.shmaddr = shared->data = at == reinterpret_cast<void*>(-1) ? nullptr : static_cast<char*>(at);
            shm.readOnly = False;
            const bool attached = shm.shmaddr && XShmAttach(display, &shm);
            XSync(display, False);
            if (shm.shmid >= 0) shmctl(shm.shmid, IPC_RMID, nullptr);
            // A server that cannot reach the segment refuses the first read.
            if (!attached || !XShmGetImage(display, window, shared, x, y, AllPlanes)) {
                if (attached) XShmDetach(display, &shm);
                if (shm.shmaddr) shmdt(shm.shmaddr);
                XDestroyImage(shared);
                shared = nullptr;
            }
        }
    }
    // The region's content as one number (equal pictures give equal numbers), and whether it is all one colour.
    const auto picture = [&](size_t& out, bool& blank) {
        XImage* image = shared;
        if (shared ? !XShmGetImage(display, window, shared, x, y, AllPlanes)
                   : !(image = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap)))
            return false;
        const size_t hash =
            std::hash<std::string_view>{}(std::string_view(image->data, size_t(image->bytes_per_line) * height));
        if (hash != out) {
            const unsigned long first = XGetPixel(image, 0, 0);
            blank = true;
            for (unsigned row = 0; row < height && blank; ++row)
                for (unsigned column = 0; column < width; ++column)
                    if (XGetPixel(image, int(column), int(row)) != first) {
                        blank = false;
                        break;
                    }
        }
        out = hash;
        if (image != shared) XDestroyImage(image);
        return true;
    };
    size_t last = 0;
    bool blank = true;
    if (!picture(last, blank)) {
        std::fprintf(stderr, "cannot read the window's region\n");
        XCloseDisplay(display);
        return 2;
    }

    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), clickX, clickY, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    const Clock::time_point clicked = Clock::now();

    long firstChange = -1, lastChange = -1;
    int changes = 0;
    Clock::time_point settledFrom = clicked;
    int code = 1;
    while (msSince(clicked) < timeoutMs) {
        size_t now = last;
        if (picture(now, blank) && now != last) {
            last = now;
            lastChange = msSince(clicked);
            if (firstChange < 0) firstChange = lastChange;
            ++changes;
            settledFrom = Clock::now();
        }
        if (changes > 0 && !blank && msSince(settledFrom) >= quietMs) {
            code = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (shared) {
        XShmDetach(display, &shm);
        XDestroyImage(shared);
        shmdt(shm.shmaddr);
    }
    XCloseDisplay(display);
    std::printf("last_change_ms=%ld first_change_ms=%ld changes=%d\n", lastChange, firstChange, changes);
    return code;
}
