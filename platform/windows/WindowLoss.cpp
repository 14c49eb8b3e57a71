// Windows that go without being closed: an X window destroyed by another X client (xdotool windowclose,
// a window manager's destroy), and a main window whose swap chain can no longer present into it. Either
// ends as a destroyed window does on Windows: DestroyWindow, so that WM_DESTROY reaches the window
// procedure from where messages are retrieved (PeekMessageW, a modal loop), after one line on stderr
// saying what happened. A filter sees each DestroyNotify before GDK does and destroys the window's GTK
// widgets first, with X errors ignored (their X windows are gone): GDK then finds them destroyed already
// and neither warns nor hands GTK a window to destroy under the layer. Errors of requests on such a
// window made before its DestroyNotify came are ignored too (OnXError). A dialog destroyed from outside ends
// as its close box ends it, a message box as its OK button does. Not covered: menus destroyed from outside
// (GTK's own handling, with its warning).
#include "Layer.h"
#include "NativeWindow.h"

#include <gdk/gdkx.h>

#include <array>
#include <cstddef>
#include <vector>

namespace rova::user32 {
namespace {

unsigned long ToplevelXid(const WindowRecord& record) {
    if (!record.toplevel || !gtk_widget_get_realized(record.toplevel))
        return 0;
    return GDK_WINDOW_XID(gtk_widget_get_window(record.toplevel));
}

struct XidSearch {
    unsigned long xid;
    HWND found;
};

void FindByXid(HWND hwnd, WindowRecord& record, void* context) {
    auto* search = static_cast<XidSearch*>(context);
    if (search->found || record.destroying || record.kind == WindowKind::Offscreen)
        return;
    if (ToplevelXid(record) == search->xid || (record.renderXid && record.renderXid == search->xid))
        search->found = hwnd;
}

void CollectLost(HWND hwnd, WindowRecord& record, void* context) {
    if (!record.lostBecause.empty() && !record.destroying)
        static_cast<std::vector<HWND>*>(context)->push_back(hwnd);
}

struct OwnedSearch {
    HWND owner;
    std::vector<HWND> found;
};

void CollectOwned(HWND hwnd, WindowRecord& record, void* context) {
    auto* search = static_cast<OwnedSearch*>(context);
    if (record.kind == WindowKind::Dialog && record.owner == search->owner && !record.dialogEnded)
        search->found.push_back(hwnd);
}

// The dialog is gone as if its close box had been used: IDCANCEL to its procedure, and ended even where
// the procedure does not end it (there is nothing left to show).
void LoseDialog(HWND hwnd, WindowRecord& record, unsigned long xid) {
    rova::log::Line("the dialog '%s' was destroyed by another X client (X window 0x%lx); it is closed",
                    ToUtf8(record.title).c_str(), xid);
    DestroyToplevel(record.toplevel);
    record.toplevel = nullptr;
    SendToWindow(hwnd, WM_COMMAND, static_cast<WPARAM>(IDCANCEL) | (WPARAM{BN_CLICKED} << 16), 0);
    if (!record.dialogEnded) {
        record.dialogEnded = true;
        record.dialogResult = IDCANCEL;
    }
}

// Named by the X window of the toplevel, the one other clients see (the render area's is inside it).
void LogDestroyed(const WindowRecord& record) {
    rova::log::Line("the window was destroyed by another X client (X window 0x%lx); it is closed",
                    ToplevelXid(record));
}

GtkWidget* openMessageBox = nullptr;

// The message box ends as its OK button ends it: gtk_dialog_run returns when the box is destroyed.
bool LoseMessageBox(unsigned long xid) {
    if (!openMessageBox || !gtk_widget_get_realized(openMessageBox) ||
        GDK_WINDOW_XID(gtk_widget_get_window(openMessageBox)) != xid)
        return false;
    rova::log::Line("the message box '%s' was destroyed by another X client (X window 0x%lx); it is closed",
                    gtk_window_get_title(GTK_WINDOW(openMessageBox)), xid);
    GtkWidget* box = openMessageBox;
    openMessageBox = nullptr;
    DestroyToplevel(box);
    return true;
}

// The X windows whose DestroyNotify came lately. GDK forgets a window at its DestroyNotify, but an error of
// a request it made on it just before (a pixmap to draw into) can come after; X ids are not reused soon.
class GoneWindows {
public:
    void Add(unsigned long xid) {
        xids[next] = xid;
        next = (next + 1) % xids.size();
    }
    bool Holds(unsigned long xid) const {
        for (unsigned long gone : xids)
            if (gone && gone == xid)
                return true;
        return false;
    }

private:
    std::array<unsigned long, 64> xids{};
    std::size_t next = 0;
};

GoneWindows goneWindows;

GdkFilterReturn OnXEvent(GdkXEvent* native, GdkEvent*, gpointer) {
    const XEvent* event = static_cast<const XEvent*>(native);
    if (event->type != DestroyNotify)
        return GDK_FILTER_CONTINUE;
    const unsigned long xid = event->xdestroywindow.window;
    goneWindows.Add(xid);
    if (LoseMessageBox(xid))
        return GDK_FILTER_CONTINUE;
    XidSearch search{xid, nullptr};
    VisitWindows(FindByXid, &search);
    WindowRecord* record = LookUpWindow(search.found);
    if (!record)
        return GDK_FILTER_CONTINUE; // destroyed by us, or not a window of this layer
    if (record->kind == WindowKind::Dialog) {
        LoseDialog(search.found, *record, xid);
    } else {
        LogDestroyed(*record);
        DestroyWindow(search.found);
    }
    return GDK_FILTER_CONTINUE; // GDK finds the windows destroyed and only forgets them
}

// Whether the X window of the render area is still there (a round trip).
bool RenderAreaExists(WindowRecord& record) {
    if (!record.renderArea || !record.renderXid)
        return false;
    GdkDisplay* display = gtk_widget_get_display(record.renderArea);
    XWindowAttributes attributes{};
    gdk_x11_display_error_trap_push(display);
    const Status found =
        XGetWindowAttributes(gdk_x11_display_get_xdisplay(display), record.renderXid, &attributes);
    const int error = gdk_x11_display_error_trap_pop(display);
    return found && !error;
}

XErrorHandler gdkErrorHandler = nullptr;

// A window destroyed by another client is unmapped first, and GDK answers the crossing and focus events of
// that with requests of its own, on a window already gone, before the DestroyNotify arrives. A BadWindow or
// BadDrawable naming a window GDK knows, or one whose DestroyNotify came lately, can mean nothing else (GDK
// traps its own requests on windows it destroys); every other error goes to GDK's handler, which ends the
// process.
int OnXError(Display* display, XErrorEvent* error) {
    const bool gone = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (gone && (goneWindows.Holds(error->resourceid) ||
                 gdk_x11_window_lookup_for_display(gdk_x11_lookup_xdisplay(display), error->resourceid)))
        return 0;
    return gdkErrorHandler ? gdkErrorHandler(display, error) : 0;
}

} // namespace

void WatchForLostWindows() {
    static bool watching = false;
    if (watching)
        return;
    watching = true;
    gdk_window_add_filter(nullptr, OnXEvent, nullptr);
    gdkErrorHandler = XSetErrorHandler(OnXError);
}

GtkWidget* WatchMessageBox(GtkWidget* box) {
    WatchForLostWindows();
    GtkWidget* previous = openMessageBox;
    openMessageBox = box;
    return previous;
}

void DestroyToplevel(GtkWidget* toplevel) {
    if (!toplevel)
        return;
    GdkDisplay* display = gtk_widget_get_display(toplevel);
    gdk_x11_display_error_trap_push(display);
    gtk_widget_destroy(toplevel);
    gdk_x11_display_error_trap_pop_ignored(display);
}

void DestroyLostWindows() {
    std::vector<HWND> lost;
    VisitWindows(CollectLost, &lost);
    for (HWND hwnd : lost) {
        WindowRecord* record = LookUpWindow(hwnd);
        if (!record)
            continue;
        if (record->renderArea && !RenderAreaExists(*record))
            LogDestroyed(*record);
        else
            rova::log::Line("the window can no longer be shown (%s); it is closed",
                            record->lostBecause.c_str());
        DestroyWindow(hwnd);
    }
}

// Owned dialogs go first, as on Windows: WM_DESTROY to the dialog procedure, and the modal loop ends.
void EndOwnedDialogs(HWND owner) {
    OwnedSearch search{owner, {}};
    VisitWindows(CollectOwned, &search);
    for (HWND hwnd : search.found) {
        SendToWindow(hwnd, WM_DESTROY, 0, 0);
        if (WindowRecord* record = LookUpWindow(hwnd)) {
            record->dialogEnded = true;
            record->dialogResult = 0; // no EndDialog: the dialog was destroyed with its owner
            DestroyToplevel(record->toplevel);
            record->toplevel = nullptr;
        }
    }
}

void ReportWindowLost(HWND hwnd, const char* cause) {
    WindowRecord* record = LookUpWindow(hwnd);
    if (record && record->kind == WindowKind::Main && record->lostBecause.empty())
        record->lostBecause = cause && *cause ? cause : "the swap chain reported it lost";
}

} // namespace rova::user32
