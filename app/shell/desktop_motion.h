#pragma once

#include <memory>

#include <QPointer>

#include "app/overlay/model/overlay_model.h"
#include "platform/concurrency/main_queue.h"
#include "platform/desktop/motion_preference.h"

namespace velmar {

// Follows the desktop's motion preference from construction on: each report reaches the design
// settings, which every view reads, and the overlay's model, on the main queue. Reports that
// arrive after it is gone change nothing.
class DesktopMotion {
public:
    DesktopMotion(platform::MotionPreference& preference, platform::MainQueue& queue, OverlayModel* overlay);
    ~DesktopMotion();
    DesktopMotion(const DesktopMotion&) = delete;
    DesktopMotion& operator=(const DesktopMotion&) = delete;

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmar
