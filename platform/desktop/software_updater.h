#pragma once

#include <functional>
#include <memory>

#include "platform/desktop/application_activation.h"

namespace platform {

// The application-update framework's updater: it checks for, downloads and installs new versions
// on its own once started, and tells whether a check can start now.
class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater() = default;

    virtual bool canCheckForUpdates() const = 0;
    // Calls `onChange` once at once and then on every change of canCheckForUpdates, from any
    // thread, for as long as the token lives.
    [[nodiscard]] virtual ObservationToken observeCanCheckForUpdates(std::function<void()> onChange) = 0;
};

// Makes the updater, started now or left idle.
using SoftwareUpdaterFactory = std::function<std::unique_ptr<SoftwareUpdater>(bool startingUpdater)>;

// Linux has no application-update framework: this updater never starts and a check can never
// start, so nothing looks for, downloads or installs a new version.
class UnavailableSoftwareUpdater final : public SoftwareUpdater {
public:
    bool canCheckForUpdates() const override { return false; }
    ObservationToken observeCanCheckForUpdates(std::function<void()> onChange) override {
        onChange();
        return ObservationToken([] {});
    }
};

}  // namespace platform
