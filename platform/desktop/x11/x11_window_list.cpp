/*
 * Takes one snapshot per call of what is visible on the current desktop. The stacking order is
 * read from the window manager's property, or else from the root window's children, then reversed
 * to run front to back. Each top-level window is filtered by its own attributes and by the
 * properties of the client inside it, and what remains gets a layer and, when known, an owner. The
 * connection opened by the first successful call serves later ones until the destructor closes it.
 */
#include "platform/desktop/x11/x11_window_list.h"

#include <algorithm>
#include <utility>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/desktop/x11/x11_window_properties.h"

namespace platform {
namespace {

// The _NET_WM_DESKTOP value of a window shown on every desktop. It compares equal because
// x11::longs cuts items to 32 bits.
constexpr unsigned long allDesktops = 0xFFFFFFFFul;

struct TypeLayer {
    const char* type;
    std::int64_t layer;
};

// Row order does not matter, as each type appears once. A type without a row, such as NORMAL,
// leaves the layer at 0.
constexpr TypeLayer typeLayers[] = {
    {"_NET_WM_WINDOW_TYPE_DOCK", X11WindowList::dockLayer},
    {"_NET_WM_WINDOW_TYPE_TOOLBAR", X11WindowList::panelLayer},
    {"_NET_WM_WINDOW_TYPE_UTILITY", X11WindowList::panelLayer},
    {"_NET_WM_WINDOW_TYPE_MENU", X11WindowList::menuLayer},
    {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", X11WindowList::menuLayer},
    {"_NET_WM_WINDOW_TYPE_POPUP_MENU", X11WindowList::menuLayer},
    {"_NET_WM_WINDOW_TYPE_COMBO", X11WindowList::menuLayer},
    {"_NET_WM_WINDOW_TYPE_TOOLTIP", X11WindowList::overlayLayer},
    {"_NET_WM_WINDOW_TYPE_NOTIFICATION", X11WindowList::overlayLayer},
    {"_NET_WM_WINDOW_TYPE_SPLASH", X11WindowList::overlayLayer},
    {"_NET_WM_WINDOW_TYPE_DND", X11WindowList::overlayLayer},
};

// Bottom to top, as the server or the window manager stacks them.
std::vector<Window> stackingOrder(Display* display) {
    const Window root = DefaultRootWindow(display);
    auto stacking = x11::longs(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    // Managed windows come from the property. Without it the root's children are used, which
    // XQueryTree also returns bottom to top.
    if (!stacking.empty()) return {stacking.begin(), stacking.end()};
    std::vector<Window> windows;
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) && children) windows.assign(children, children + count);
    if (children) XFree(children);
    return windows;
}

}  // namespace

X11WindowList::X11WindowList(std::string displayName) : displayName_(std::move(displayName)) {}

X11WindowList::~X11WindowList() {
    if (display_) XCloseDisplay(display_);
}

std::optional<std::vector<WindowInfo>> X11WindowList::onScreenWindows() {
    // Opened on first use and kept; a display that cannot be opened now may come later.
    if (!display_) display_ = XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
    if (!display_) return std::nullopt;
    Display* display = display_;
    // A window may be destroyed between any two requests below; its errors then make that window
    // drop out or lack properties instead of ending the process.
    x11::ErrorTrap trap(display);
    const Window root = DefaultRootWindow(display);
    const auto currentDesktop = x11::firstLong(display, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    const Atom hidden = x11::atom(display, "_NET_WM_STATE_HIDDEN");
    const Atom desktopType = x11::atom(display, "_NET_WM_WINDOW_TYPE_DESKTOP");

    auto windows = stackingOrder(display);
    std::reverse(windows.begin(), windows.end());
    std::vector<WindowInfo> result;
    for (const Window topLevel : windows) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, topLevel, &attributes)) continue;
        // An InputOnly window can be viewable yet never draws anything.
        if (attributes.map_state != IsViewable || attributes.c_class == InputOnly) continue;
        const Window client = x11::clientOf(display, topLevel);

        const auto state = x11::longs(display, client, "_NET_WM_STATE", XA_ATOM);
        if (std::find(state.begin(), state.end(), hidden) != state.end()) continue;
        // A window is dropped only when both desktops are known. With current desktop 0, a window
        // on 2 is skipped, while one on 0xFFFFFFFF or without the property stays.
        if (const auto desktop = x11::firstLong(display, client, "_NET_WM_DESKTOP", XA_CARDINAL);
            desktop && currentDesktop && *desktop != allDesktops && *desktop != *currentDesktop) {
            continue;
        }

        std::int64_t layer = 0;
        const auto types = x11::longs(display, client, "_NET_WM_WINDOW_TYPE", XA_ATOM);
        if (std::find(types.begin(), types.end(), desktopType) != types.end()) continue;
        // The first type the window names that we know decides, as for a window manager.
        for (const auto type : types) {
            const auto known = std::find_if(std::begin(typeLayers), std::end(typeLayers),
                                            [&](const TypeLayer& row) { return x11::atom(display, row.type) == type; });
            if (known != std::end(typeLayers)) {
                layer = known->layer;
                break;
            }
        }
        // The flag belongs to the top-level window, not the client. A known type wins: an
        // override-redirect dock keeps 20, an untyped one gets 1000.
        if (layer == 0 && attributes.override_redirect) layer = overrideRedirectLayer;

        WindowInfo info;
        if (const auto pid = x11::windowPid(display, client)) info.ownerPID = *pid;
        info.layer = layer;
        result.push_back(info);
    }
    return result;
}

}  // namespace platform
