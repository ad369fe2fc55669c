#include "platform/desktop/x11/testing/x11_window_manager_stand_in.h"

#include <thread>

#include <X11/Xatom.h>

namespace platform {

X11WindowManagerStandIn::X11WindowManagerStandIn() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    // Notify, not redirect: the test's windows still map by themselves.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
}

X11WindowManagerStandIn::~X11WindowManagerStandIn() {
    if (!display_) return;
    const Window root = DefaultRootWindow(display_);
    for (const char* name : {"_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING", "_NET_ACTIVE_WINDOW"}) {
        XDeleteProperty(display_, root, XInternAtom(display_, name, False));
    }
    XSync(display_, False);
    XCloseDisplay(display_);
}

void X11WindowManagerStandIn::publishClients(const std::vector<Window>& bottomToTop) {
    if (!display_) return;
    std::vector<unsigned long> items(bottomToTop.begin(), bottomToTop.end());
    for (const char* name : {"_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING"}) {
        XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, name, False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
    }
    XSync(display_, False);
}

std::optional<X11WindowManagerStandIn::Request> X11WindowManagerStandIn::nextRequest(std::chrono::milliseconds limit) {
    if (!display_) return std::nullopt;
    const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != ClientMessage || event.xclient.message_type != active) continue;
            const Window window = event.xclient.window;
            XChangeProperty(display_, DefaultRootWindow(display_), active, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&window), 1);
            XSync(display_, False);
            return Request{window, event.xclient.data.l[0]};
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<X11WindowManagerStandIn::Request> X11WindowManagerStandIn::requestsWithin(std::chrono::milliseconds limit) {
    std::vector<Request> requests;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (auto request = nextRequest(left)) requests.push_back(*request);
    }
    return requests;
}

}  // namespace platform
