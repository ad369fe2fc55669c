/*
 * Finds the windows of a process and asks the window manager to activate one. Both paths share a
 * display connection opened on demand; a failure to open it gives an empty list or false, and the
 * next call tries again.
 */
#include "platform/desktop/x11/x11_window_activation.h"

#include <algorithm>
#include <utility>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/desktop/x11/x11_window_properties.h"

namespace platform {
namespace {

// The candidate client windows, front to back.
std::vector<Window> clientsFrontToBack(Display* display) {
    const Window root = DefaultRootWindow(display);
    // The window manager's clients include minimised ones, which can be brought back.
    auto stacking = x11::longs(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    // The property lists windows from bottom to top, so it is reversed: {1, 2, 3} becomes {3, 2,
    // 1}.
    if (!stacking.empty()) return {stacking.rbegin(), stacking.rend()};
    std::vector<Window> clients;
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) && children) {
        // XQueryTree also returns the children bottom to top, so they are walked from the end.
        // Testing before the decrement lets the unsigned index reach 0 without wrapping.
        for (unsigned i = count; i-- > 0;) {
            XWindowAttributes attributes{};
            // A window may be destroyed between the query and this call; it is then skipped.
            if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
            // Override-redirect windows, such as menus and tooltips, bypass the window manager and
            // are no candidates.
            if (attributes.map_state != IsViewable || attributes.override_redirect) continue;
            clients.push_back(x11::clientOf(display, children[i]));
        }
    }
    if (children) XFree(children);
    return clients;
}

}  // namespace

X11WindowActivation::X11WindowActivation(std::string displayName) : displayName_(std::move(displayName)) {}

X11WindowActivation::~X11WindowActivation() {
    if (display_) XCloseDisplay(display_);
}

Display* X11WindowActivation::connection() {
    // Opened on first use and kept; a display that cannot be opened now may come later.
    if (!display_) display_ = XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
    return display_;
}

std::vector<ApplicationWindow> X11WindowActivation::windowsOf(std::int32_t pid) {
    std::vector<ApplicationWindow> windows;
    Display* display = connection();
    if (!display || pid < 1) return windows;
    // Windows can vanish while they are being examined, and Xlib's default error handler would end
    // the process.
    x11::ErrorTrap trap(display);
    for (const Window client : clientsFrontToBack(display)) {
        if (x11::windowPid(display, client) != pid) continue;
        ApplicationWindow window{client, x11::text(display, client, "_NET_WM_NAME")};
        // Older clients set just WM_NAME. If neither property gives a text, the window is still
        // listed, without a title.
        if (!window.title) window.title = x11::text(display, client, "WM_NAME");
        windows.push_back(std::move(window));
    }
    return windows;
}

bool X11WindowActivation::activateWindow(std::uint64_t window) {
    Display* display = connection();
    if (!display || window == None) return false;
    x11::ErrorTrap trap(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.serial = 0;
    event.xclient.send_event = True;
    event.xclient.display = display;
    // The target is named in the event, while the event itself goes to the root window, where the
    // window manager listens.
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = x11::atom(display, "_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = pagerSource;
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = None;
    const Status sent = XSendEvent(display, DefaultRootWindow(display), False,
                                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // True means that the request went out without an X error, not that the window manager acted
    // on it.
    return sent != 0 && !trap.failed();
}

bool X11WindowActivation::activateApplication(std::int32_t pid) {
    const auto windows = windowsOf(pid);
    // The list runs front to back, so the first entry is the application's topmost window.
    return !windows.empty() && activateWindow(windows.front().id);
}

}  // namespace platform
