#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One top-level window of an application.
struct ApplicationWindow {
    std::uint64_t id = 0;
    // Absent when the window has no title.
    std::optional<std::string> title;
    bool operator==(const ApplicationWindow&) const = default;
};

// Brings another application's windows to the front, as a pager or task bar would.
class WindowActivation {
public:
    virtual ~WindowActivation() = default;

    // The application's top-level windows, front to back; empty when it has none or they cannot
    // be read.
    virtual std::vector<ApplicationWindow> windowsOf(std::int32_t pid) = 0;
    // Asks for the window to be raised and given the focus (a minimised one comes back first).
    // False when the request could not be made.
    virtual bool activateWindow(std::uint64_t window) = 0;
    // Activates the application: its front window. False when it has none.
    virtual bool activateApplication(std::int32_t pid) = 0;
};

}  // namespace platform
