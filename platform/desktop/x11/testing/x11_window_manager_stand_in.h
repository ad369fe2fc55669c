#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include <X11/Xlib.h>

namespace platform {

// The part of a window manager that the activation tests need, on a display connection of its
// own: it publishes a client list and takes `_NET_ACTIVE_WINDOW` requests, honouring each by
// naming the window as the active one. Clears what it published when it goes.
class X11WindowManagerStandIn {
public:
    X11WindowManagerStandIn();
    ~X11WindowManagerStandIn();
    X11WindowManagerStandIn(const X11WindowManagerStandIn&) = delete;
    X11WindowManagerStandIn& operator=(const X11WindowManagerStandIn&) = delete;

    bool ready() const { return display_ != nullptr; }

    // The managed windows, bottom to top, as `_NET_CLIENT_LIST` and `_NET_CLIENT_LIST_STACKING`.
    void publishClients(const std::vector<Window>& bottomToTop);

    struct Request {
        Window window = None;
        long source = 0;
    };
    // The next activation request within `limit`.
    std::optional<Request> nextRequest(std::chrono::milliseconds limit = std::chrono::seconds(3));
    // Every request that arrives within `limit`.
    std::vector<Request> requestsWithin(std::chrono::milliseconds limit);

private:
    Display* display_ = nullptr;
};

}  // namespace platform
