/*
 * Answers window queries from a map the test fills and logs each activation request without
 * raising anything.
 */
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/desktop/window_activation.h"

namespace platform {

// Windows in memory per pid, front to back; records what was activated.
class FakeWindowActivation final : public WindowActivation {
public:
    std::map<std::int32_t, std::vector<ApplicationWindow>> windows;
    std::vector<std::uint64_t> activatedWindows;
    std::vector<std::int32_t> activatedApplications;

    std::vector<ApplicationWindow> windowsOf(std::int32_t pid) override {
        // `find` rather than `[]`: an entry created by a mere read would make activateApplication
        // return true for that pid.
        const auto it = windows.find(pid);
        return it == windows.end() ? std::vector<ApplicationWindow>{} : it->second;
    }
    bool activateWindow(std::uint64_t window) override {
        activatedWindows.push_back(window);
        return true;
    }
    bool activateApplication(std::int32_t pid) override {
        activatedApplications.push_back(pid);
        // A pid listed with no windows still counts as activated.
        return windows.contains(pid);
    }
};

}  // namespace platform
