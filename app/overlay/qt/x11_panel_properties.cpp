/*
 * Sets window properties and moves the input focus through Xlib on the connection Qt already
 * holds. Each function asks qtDisplay() first and does nothing, or returns 0, without an X11
 * connection. The two that change something hold an error trap and flush, so requests do not wait
 * in Xlib's buffer.
 */
#include "app/overlay/qt/x11_panel_properties.h"

#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/desktop/x11/x11_window_properties.h"

namespace velmar::overlay {

Display* qtDisplay() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

namespace {

constexpr long kNetWmStateAdd = 1;
constexpr unsigned long kAllDesktops = 0xFFFFFFFF;

}  // namespace

void makeSticky(unsigned long window) {
    Display* display = qtDisplay();
    if (!display || !window) return;
    // The window may vanish at any moment, and Xlib's default error handler would end the process.
    platform::x11::ErrorTrap trap(display);
    const Window root = DefaultRootWindow(display);
    // Xlib takes 32-bit property data as an array of longs, even where a long has 64 bits.
    const unsigned long desktop = kAllDesktops;
    XChangeProperty(display, window, platform::x11::atom(display, "_NET_WM_DESKTOP"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&desktop), 1);
    const Atom sticky = platform::x11::atom(display, "_NET_WM_STATE_STICKY");
    auto states = platform::x11::longs(display, window, "_NET_WM_STATE", XA_ATOM);
    bool present = false;
    for (unsigned long state : states) present = present || state == sticky;
    if (!present) {
        // The property is replaced as a whole, so the states read above are written back with it.
        states.push_back(sticky);
        XChangeProperty(display, window, platform::x11::atom(display, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states.data()), int(states.size()));
    }
    // A window manager owns both properties of a mapped window; it learns them from these.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.format = 32;
    event.xclient.message_type = platform::x11::atom(display, "_NET_WM_DESKTOP");
    event.xclient.data.l[0] = long(kAllDesktops);
    event.xclient.data.l[1] = 2;  // a pager-like source: the user asked for it
    const long mask = SubstructureRedirectMask | SubstructureNotifyMask;
    XSendEvent(display, root, False, mask, &event);
    event.xclient.message_type = platform::x11::atom(display, "_NET_WM_STATE");
    event.xclient.data.l[0] = kNetWmStateAdd;
    event.xclient.data.l[1] = long(sticky);
    event.xclient.data.l[2] = 0;
    XSendEvent(display, root, False, mask, &event);
    XFlush(display);
    (void)trap.failed();
}

unsigned long inputFocus() {
    Display* display = qtDisplay();
    if (!display) return 0;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // None is already 0. PointerRoot also becomes 0, which setInputFocus() turns back into
    // PointerRoot, so a saved focus can be restored.
    return focus == PointerRoot ? 0 : focus;
}

void setInputFocus(unsigned long window) {
    Display* display = qtDisplay();
    if (!display) return;
    platform::x11::ErrorTrap trap(display);
    XSetInputFocus(display, window ? Window(window) : PointerRoot, RevertToPointerRoot, CurrentTime);
    XFlush(display);
    (void)trap.failed();
}

}  // namespace velmar::overlay
