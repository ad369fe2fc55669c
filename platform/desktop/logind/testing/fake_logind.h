#pragma once

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/desktop/dbus/testing/session_bus_stand_in.h"

namespace platform {

// The logind stand-in of tests/desktop_apps on the private session bus, for desktop tests.
class FakeLogind {
public:
    static std::optional<FakeLogind> start(std::string& problem) {
        auto process = startDesktopApp("velmar-fake-logind", problem);
        if (!process) return std::nullopt;
        return FakeLogind(std::move(*process));
    }

    // Sends a command that answers "ok"; false otherwise.
    bool command(const std::string& line) { return process_.command(line) == "ok"; }

    // Locks held, -1 when the stand-in does not answer.
    int heldCount() {
        std::istringstream answer(process_.command("held"));
        std::string word;
        int count = -1;
        if (!(answer >> word) || word != "held" || !(answer >> count)) return -1;
        return count;
    }
    // The fields ("what|who|why|mode", percent-encoded) of the held locks, as the stand-in prints them.
    std::string held() { return process_.command("held"); }

    // Polls until `count` locks are held; the bus runs in real time, so it may take a moment.
    bool waitForHeld(int count, std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            if (heldCount() == count) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    explicit FakeLogind(DesktopAppProcess process) : process_(std::move(process)) {}
    DesktopAppProcess process_;
};

}  // namespace platform
