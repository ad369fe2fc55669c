#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/sleep_inhibitor.h"

namespace platform {

// Inhibitor locks in memory: every request is recorded, and each lock counts as held until it is
// released. `failure`, when set, refuses the next requests with that text.
class FakeSleepInhibitor final : public SleepInhibitor {
public:
    struct Request {
        std::string what;
        std::string who;
        std::string why;
        std::string mode;
    };

    std::optional<std::string> failure;

    InhibitorLock inhibit(std::string_view what, std::string_view who, std::string_view why,
                          std::string_view mode) override {
        if (failure) {
            throw InhibitError(*failure);
        }
        requests_.push_back({std::string(what), std::string(who), std::string(why), std::string(mode)});
        ++*held_;
        return InhibitorLock([held = held_] { --*held; });
    }

    const std::vector<Request>& requests() const { return requests_; }
    // Locks taken and not yet released.
    int heldCount() const { return *held_; }

private:
    std::vector<Request> requests_;
    std::shared_ptr<int> held_ = std::make_shared<int>(0);
};

}  // namespace platform
