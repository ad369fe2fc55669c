#pragma once

#include <functional>

#include "platform/desktop/network_monitor.h"

namespace platform {

// A network whose state the test reports, from the test's thread.
class FakeNetworkMonitor final : public NetworkMonitor {
public:
    int starts = 0;
    std::function<void(bool)> update;

    void start(std::function<void(bool online)> handler) override {
        ++starts;
        update = std::move(handler);
    }
    void report(bool online) {
        if (update) update(online);
    }
};

}  // namespace platform
