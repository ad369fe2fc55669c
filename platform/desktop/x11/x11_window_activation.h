#pragma once

#include <string>

#include "platform/desktop/window_activation.h"

struct _XDisplay;

namespace platform {

// Window activation in an X11 session through the window manager: a `_NET_ACTIVE_WINDOW` client
// message on the root window, marked as coming from a pager, so that focus-stealing prevention
// lets the user's own request through. The windows are the window manager's clients
// (`_NET_CLIENT_LIST_STACKING`), or without one the viewable top-level windows; titles from
// `_NET_WM_NAME`, else `WM_NAME`. Holds one display connection; used on the main thread.
class X11WindowActivation final : public WindowActivation {
public:
    // The source indication of a request made on the user's behalf by a pager-like client.
    static constexpr long pagerSource = 2;

    // An empty `displayName` means $DISPLAY.
    explicit X11WindowActivation(std::string displayName = {});
    ~X11WindowActivation() override;
    X11WindowActivation(const X11WindowActivation&) = delete;
    X11WindowActivation& operator=(const X11WindowActivation&) = delete;

    std::vector<ApplicationWindow> windowsOf(std::int32_t pid) override;
    bool activateWindow(std::uint64_t window) override;
    bool activateApplication(std::int32_t pid) override;

private:
    struct _XDisplay* connection();

    std::string displayName_;
    struct _XDisplay* display_ = nullptr;
};

}  // namespace platform
