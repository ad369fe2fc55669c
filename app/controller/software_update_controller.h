#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "platform/concurrency/main_queue.h"
#include "platform/desktop/software_updater.h"

namespace velmar {

// The thin wrapper around the application updater: starts it (never in the workspace preview)
// and mirrors whether an update check can start now. It offers no check command of its own.
// Main thread; the main queue must outlive it.
class SoftwareUpdateController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    SoftwareUpdateController(const platform::SoftwareUpdaterFactory& makeUpdater,
                             platform::MainQueue& mainQueue,
                             std::optional<std::string_view> bundleIdentifier,
                             const std::vector<std::string>& arguments, QObject* parent = nullptr);
    ~SoftwareUpdateController() override;

    // False until the first observation has reached the main thread.
    bool canCheckForUpdates() const { return canCheckForUpdates_; }

signals:
    void canCheckForUpdatesChanged();

private:
    void setCanCheckForUpdates(bool value);

    bool canCheckForUpdates_ = false;
    std::unique_ptr<platform::SoftwareUpdater> updaterController_;
    std::shared_ptr<SoftwareUpdateController*> self_;
    platform::ObservationToken canCheckObservation_;
};

}  // namespace velmar
