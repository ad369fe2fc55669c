#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/testing/desktop_app_process.h"

namespace platform {

// Starts the program `name` of tests/desktop_apps. Desktop test binaries only: they know the
// folder of those programs.
inline std::optional<DesktopAppProcess> startDesktopApp(const std::string& name, std::string& problem,
                                                        const std::vector<std::string>& arguments = {}) {
    return DesktopAppProcess::start(std::string(VELMAR_DESKTOP_APPS_DIR) + "/" + name, problem, arguments);
}

// The address of with-desktop-session's private session bus into `address`; fails the test when
// there is none. Call it under ASSERT_NO_FATAL_FAILURE.
inline void readSessionBusAddress(std::string& address) {
    const char* found = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(found && *found) << "no private session bus";
    address = found;
}

// The stand-in `name` started on the private session bus, whose address goes into `busAddress`;
// fails the test when either is missing. Call it under ASSERT_NO_FATAL_FAILURE.
inline void startOnSessionBus(const std::string& name, std::string& busAddress,
                              std::optional<DesktopAppProcess>& process) {
    ASSERT_NO_FATAL_FAILURE(readSessionBusAddress(busAddress));
    std::string problem;
    auto started = startDesktopApp(name, problem);
    ASSERT_TRUE(started) << problem;
    process.emplace(std::move(*started));
}

}  // namespace platform
