#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/dbus/testing/session_bus_stand_in.h"

namespace platform {

// Starts tests/desktop_apps/velmar-fake-mpris-player as "org.mpris.MediaPlayer2.<name>" on the
// session bus, playing back `status` ("Playing", "Paused", "Stopped"); with `failStatus` every
// status read fails.
inline std::optional<DesktopAppProcess> startMprisPlayer(const std::string& name, const std::string& status,
                                                         std::string& problem, bool failStatus = false) {
    std::vector<std::string> arguments{name, status};
    if (failStatus) arguments.push_back("--fail-status");
    return startDesktopApp("velmar-fake-mpris-player", problem, arguments);
}

// Polls `condition` until it holds or a few seconds passed: the bus and the players run on their
// own time.
template <class Condition>
bool eventually(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

}  // namespace platform
