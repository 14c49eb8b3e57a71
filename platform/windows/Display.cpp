// Start-up of GTK on X11 and the event pump. Wayland is not used even where it is available: the
// swap chain presents into an X11 window (XWayland serves it there).
#include "Display.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace rova::user32 {
namespace {

bool ready = false;
std::string failure = "cannot open display: the windows layer was not started";
bool redelivering = false;

// The pump runs before every PeekMessageW; this bounds how long one call can take.
constexpr int MaxDispatchesPerPump = 32;

std::string DescribeDisplayFailure() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return "cannot open display: DISPLAY is not set (an X11 server, or XWayland, is needed)";
    errno = 0;
    Display* probe = XOpenDisplay(nullptr);
    if (probe) {
        XCloseDisplay(probe);
        return std::string("cannot open display '") + name + "': GTK could not start on it";
    }
    std::string reason = errno ? std::strerror(errno) : "the X server refused the connection";
    return std::string("cannot open display '") + name + "': " + reason;
}

} // namespace

void InitializeDisplay(int* argc, char*** argv) {
    XInitThreads();
    gdk_set_allowed_backends("x11");
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) { // gtk_init_check would not say why
        failure = DescribeDisplayFailure();
        return;
    }
    ready = gtk_init_check(argc, argv);
    if (!ready)
        failure = DescribeDisplayFailure();
}

bool DisplayReady() {
    return ready;
}

std::string DisplayFailure() {
    return failure;
}

void PumpDisplayEvents() {
    if (!ready)
        return;
    for (int i = 0; i < MaxDispatchesPerPump && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

void RedeliverKeyEvent(GdkEvent* event) {
    redelivering = true;
    gtk_main_do_event(event);
    redelivering = false;
}

bool RedeliveringKeyEvent() {
    return redelivering;
}

} // namespace rova::user32
