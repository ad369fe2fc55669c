#pragma once

#include <functional>

namespace platform {

// Whether the machine has a usable network path (a route out of it).
class NetworkMonitor {
public:
    virtual ~NetworkMonitor() = default;

    // Starts watching, once. `update` gets the state as it is now, then every later report, on the
    // monitor's own thread; a report may repeat the state it had.
    virtual void start(std::function<void(bool online)> update) = 0;
};

}  // namespace platform
