#pragma once

#include <cstddef>
#include <functional>
#include <utility>

#include "platform/desktop/accessibility_trust.h"

namespace platform {

// Accessibility trust as the test sets it. A prompt changes nothing by itself; `onPrompt` lets a
// test see what had happened by then.
class FakeAccessibilityTrust final : public AccessibilityTrust {
public:
    explicit FakeAccessibilityTrust(bool trusted = false) : trusted_(trusted) {}

    bool isTrusted() override {
        ++reads_;
        return trusted_;
    }
    void prompt() override {
        ++promptCount_;
        if (onPrompt) onPrompt();
    }

    void setTrusted(bool trusted) { trusted_ = trusted; }
    std::size_t promptCount() const { return promptCount_; }
    std::size_t reads() const { return reads_; }

    std::function<void()> onPrompt;

private:
    bool trusted_;
    std::size_t promptCount_ = 0;
    std::size_t reads_ = 0;
};

}  // namespace platform
