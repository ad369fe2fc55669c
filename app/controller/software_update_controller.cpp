/*
 * Builds the updater through the factory, telling it whether it may start, and mirrors its flag
 * into a main-thread property. A change takes two hops: the updater's callback only posts a task,
 * and that task reads the flag and stores it. Teardown ends the observation first and then drops
 * the pointer that tasks still in the queue try to lock.
 */
#include "app/controller/software_update_controller.h"

#include "app/support/workspace_preview.h"

namespace velmar {

SoftwareUpdateController::SoftwareUpdateController(const platform::SoftwareUpdaterFactory& makeUpdater,
                                                   platform::MainQueue& mainQueue,
                                                   std::optional<std::string_view> bundleIdentifier,
                                                   const std::vector<std::string>& arguments,
                                                   QObject* parent)
    : QObject(parent),
      updaterController_(makeUpdater(!isWorkspacePreview(bundleIdentifier, arguments))),
      self_(std::make_shared<SoftwareUpdateController*>(this)) {
    // The change may be announced on any thread: read the current flag on the main thread, and
    // only while this wrapper still exists.
    std::weak_ptr<SoftwareUpdateController*> weak = self_;
    canCheckObservation_ = updaterController_->observeCanCheckForUpdates([weak, &mainQueue] {
        mainQueue.post([weak] {
            if (auto self = weak.lock()) {
                (*self)->setCanCheckForUpdates((*self)->updaterController_->canCheckForUpdates());
            }
        });
    });
}

SoftwareUpdateController::~SoftwareUpdateController() {
    canCheckObservation_.end();
    self_.reset();
}

void SoftwareUpdateController::setCanCheckForUpdates(bool value) {
    // Several notices may carry the same value; the signal goes out for a real change alone.
    if (canCheckForUpdates_ == value) return;
    canCheckForUpdates_ = value;
    emit canCheckForUpdatesChanged();
}

}  // namespace velmar
