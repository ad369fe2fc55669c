#pragma once

#include <functional>

#include "platform/desktop/motion_preference.h"

namespace platform {

// A desktop whose motion preference the test reports, from the test's thread.
class FakeMotionPreference final : public MotionPreference {
public:
    int starts = 0;
    std::function<void(bool)> update;

    void start(std::function<void(bool reduceMotion)> handler) override {
        ++starts;
        update = std::move(handler);
    }
    void report(bool reduceMotion) {
        if (update) update(reduceMotion);
    }
};

}  // namespace platform
