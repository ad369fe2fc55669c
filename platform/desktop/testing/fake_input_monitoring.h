/*
 * Answers canListen() with a flag the test can flip at any time and counts how often it was asked;
 * changing the flag leaves the count alone.
 */
#pragma once

#include <cstddef>

#include "platform/desktop/input_monitoring.h"

namespace platform {

// Input monitoring as the test sets it.
class FakeInputMonitoring final : public InputMonitoring {
public:
    explicit FakeInputMonitoring(bool permitted = false) : permitted_(permitted) {}

    bool canListen() override {
        ++reads_;
        return permitted_;
    }

    void setPermitted(bool permitted) { permitted_ = permitted; }
    std::size_t reads() const { return reads_; }

private:
    bool permitted_;
    std::size_t reads_ = 0;
};

}  // namespace platform
