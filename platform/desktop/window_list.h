#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// One entry of the on-screen window list. A key the entry lacks (or holds in another type) is
// absent; an entry with neither key stands for an empty one.
struct WindowInfo {
    std::optional<std::int64_t> ownerPID;
    // 0 is the normal window layer; panels, docks, menus and overlays have other layers.
    std::optional<std::int64_t> layer;
};

// The windows on screen now (the current desktop), desktop elements excluded, front to back.
class WindowList {
public:
    virtual ~WindowList() = default;
    // Absent when the list cannot be read.
    virtual std::optional<std::vector<WindowInfo>> onScreenWindows() = 0;
};

}  // namespace platform
