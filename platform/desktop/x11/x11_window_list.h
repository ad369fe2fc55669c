#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/window_list.h"

struct _XDisplay;

namespace platform {

// The viewable top-level windows of an X11 session's current desktop, front to back, in the
// window manager's stacking order when it publishes one. Docks, panels, menus, tooltips,
// notifications, splash screens and override-redirect windows get a non-zero layer; desktop
// windows, minimised ones and those on another desktop are left out. Used on the main thread.
class X11WindowList final : public WindowList {
public:
    // An empty `displayName` means $DISPLAY.
    explicit X11WindowList(std::string displayName = {});
    ~X11WindowList() override;
    X11WindowList(const X11WindowList&) = delete;
    X11WindowList& operator=(const X11WindowList&) = delete;

    std::optional<std::vector<WindowInfo>> onScreenWindows() override;

    // The layers given to windows that are not normal ones.
    static constexpr std::int64_t panelLayer = 3;
    static constexpr std::int64_t dockLayer = 20;
    static constexpr std::int64_t menuLayer = 101;
    static constexpr std::int64_t overlayLayer = 102;
    static constexpr std::int64_t overrideRedirectLayer = 1000;

private:
    std::string displayName_;
    struct _XDisplay* display_ = nullptr;
};

}  // namespace platform
