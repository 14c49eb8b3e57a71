// Start-up of GTK on X11 and the event pump. Wayland is not used even where it is available: the
// swap chain presents into an X11 window (XWayland serves it there). The display is the one GTK opens:
// --display NAME (or --display=NAME) on the command line, else DISPLAY. A failure to open it names that
// display and the cause (no server on a local display, a host name that does not resolve, the server's
// refusal); losing the connection later ends the process with one line saying whether the server went
// away or closed the connection while it goes on running.
#include "Display.h"

#include <X11/Xlib.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rova::user32 {
namespace {

bool ready = false;
std::string failure = "cannot open display: the windows layer was not started";
bool redelivering = false;

// The pump runs before every PeekMessageW; this bounds how long one call can take.
constexpr int MaxDispatchesPerPump = 32;

std::string openedName;

// The display GTK will open: the last --display argument, else DISPLAY (empty: none). *valueMissing
// when a --display has no name after it (or an empty one after "=").
std::string DisplayToOpen(int argc, char** argv, bool* valueMissing) {
    std::string name;
    *valueMissing = false;
    for (int i = 1; i < argc && argv[i]; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strncmp(argv[i], "--display=", 10) == 0)
            name = argv[i] + 10;
        else if (std::strcmp(argv[i], "--display") == 0 && i + 1 < argc && argv[i + 1])
            name = argv[++i];
        else if (std::strcmp(argv[i], "--display") == 0)
            name.clear();
        else
            continue;
        *valueMissing = name.empty();
    }
    if (*valueMissing)
        return name;
    if (name.empty()) {
        const char* environment = std::getenv("DISPLAY");
        name = environment ? environment : "";
    }
    return name;
}

// Why XOpenDisplay(name) fails, where the cause can be found: Xlib itself says nothing useful.
std::string Cause(const std::string& name) {
    const std::size_t colon = name.rfind(':');
    if (colon == std::string::npos)
        return "not a display name (host:number expected)";
    std::string host = name.substr(0, colon);
    const std::string number = name.substr(colon + 1, name.find('.', colon) - colon - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return "not a display name (host:number expected)";
    if (host.rfind("unix", 0) == 0 || host.empty() || host[0] == '/') {
        const std::string socket = "/tmp/.X11-unix/X" + number;
        struct stat info {};
        if (host.empty() && stat(socket.c_str(), &info) != 0)
            return "no X server is running there (no " + socket + ")";
        return errno ? std::string(std::strerror(errno)) : "the X server refused the connection";
    }
    if (host.rfind("tcp/", 0) == 0)
        host.erase(0, 4);
    addrinfo* found = nullptr;
    const int lookup = getaddrinfo(host.c_str(), nullptr, nullptr, &found);
    if (lookup != 0)
        return "host '" + host + "' not found (" + gai_strerror(lookup) + ")";
    freeaddrinfo(found);
    return errno ? std::string(std::strerror(errno)) : "the X server refused the connection";
}

bool DisplayAnswers(const std::string& name) {
    Display* probe = XOpenDisplay(name.c_str());
    if (probe)
        XCloseDisplay(probe);
    return probe != nullptr;
}

std::string DescribeDisplayFailure(const std::string& name) {
    if (name.empty())
        return "cannot open display: DISPLAY is not set and no --display was given (an X11 server, or "
               "XWayland, is needed)";
    errno = 0;
    Display* probe = XOpenDisplay(name.c_str());
    if (probe) {
        XCloseDisplay(probe);
        return "cannot open display '" + name + "': GTK could not start on it";
    }
    return "cannot open display '" + name + "': " + Cause(name);
}

// The two endings of a broken connection, made while the display opens: the handler allocates nothing.
std::string serverGoneLine;
std::string connectionClosedLine;

void MakeLostLines() {
    const std::string head = "rova: lost the connection to display '" + openedName + "': ";
    serverGoneLine = head + "the X server went away\n";
    connectionClosedLine =
        head +
        "the X server closed it and is still running (another client killed this one, as xkill does)\n";
}

[[noreturn]] void EndWith(const std::string& line) {
    const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    (void)written;
    _exit(1);
}

// A server that neither answers nor refuses a new connection in time counts as gone.
void OnProbeTimeout(int) {
    EndWith(serverGoneLine);
}

// Xlib ends the process when the connection breaks; say which way it broke first (GTK's own handler is
// silent): a new connection to the same display is made when the server is still there. A loaded server
// can refuse a first new connection, as at start-up, so it gets five tries within ten seconds.
int OnConnectionLost(Display*) {
    std::signal(SIGALRM, OnProbeTimeout);
    alarm(10);
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (XOpenDisplay(openedName.c_str()) != nullptr)
            EndWith(connectionClosedLine);
        usleep(200 * 1000);
    }
    EndWith(serverGoneLine);
}

} // namespace

void InitializeDisplay(int* argc, char*** argv) {
    XInitThreads();
    gdk_set_allowed_backends("x11");
    bool valueMissing = false;
    const std::string name = DisplayToOpen(*argc, *argv, &valueMissing);
    if (valueMissing) {
        failure = "--display was given no display name: --display NAME or --display=NAME names the X "
                  "display to open (such as :0)";
        return;
    }
    if (name.empty()) { // gtk_init_check would not say why
        failure = DescribeDisplayFailure(name);
        return;
    }
    ready = gtk_init_check(argc, argv);
    // A server that answers a plain connection gets two more tries: on a loaded machine GDK's first open
    // of a display that works can fail (seen with many servers and programs starting at once).
    for (int retry = 0; !ready && retry < 2 && DisplayAnswers(name); ++retry) {
        usleep(200 * 1000);
        ready = gtk_init_check(argc, argv);
    }
    if (!ready) {
        failure = DescribeDisplayFailure(name);
        return;
    }
    GdkDisplay* display = gdk_display_get_default();
    openedName = display ? gdk_display_get_name(display) : name;
    MakeLostLines();
    XSetIOErrorHandler(OnConnectionLost);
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
