#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/desktop/window_list.h"

namespace platform {

// A window list in memory: the entries the test sets, or unreadable when `windows` is empty.
class FakeWindowList final : public WindowList {
public:
    std::optional<std::vector<WindowInfo>> windows = std::vector<WindowInfo>{};
    int reads = 0;

    void add(std::int64_t ownerPID, std::int64_t layer = 0) {
        if (!windows) windows.emplace();
        windows->push_back(WindowInfo{ownerPID, layer});
    }
    void makeUnreadable() { windows.reset(); }

    std::optional<std::vector<WindowInfo>> onScreenWindows() override {
        ++reads;
        return windows;
    }
};

}  // namespace platform
