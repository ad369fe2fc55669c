#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "platform/desktop/application_activation.h"

namespace platform {

// Activation that the test triggers by hand, on its own thread.
class FakeApplicationActivation final : public ApplicationActivation {
public:
    ObservationToken observe(std::function<void()> onActive) override {
        const auto id = nextId_++;
        observers_->emplace(id, std::move(onActive));
        // The token may outlive this fake.
        return ObservationToken([weak = std::weak_ptr(observers_), id] {
            if (auto observers = weak.lock()) observers->erase(id);
        });
    }

    // Calls every live observer, as the application becoming active would.
    void activate() {
        auto snapshot = *observers_;
        for (auto& [id, callback] : snapshot)
            if (observers_->count(id)) callback();
    }

    std::size_t observerCount() const { return observers_->size(); }

    void activateIgnoringOtherApps() override { ++activationRequests_; }
    // How often the application asked to be brought to the front.
    int activationRequests() const { return activationRequests_; }

private:
    std::shared_ptr<std::map<std::size_t, std::function<void()>>> observers_ =
        std::make_shared<std::map<std::size_t, std::function<void()>>>();
    std::size_t nextId_ = 0;
    int activationRequests_ = 0;
};

}  // namespace platform
