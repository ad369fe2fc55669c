#include "app/shell/desktop_motion.h"

#include "app/workspace/design/design_qml_objects.h"

namespace velmar {

DesktopMotion::DesktopMotion(platform::MotionPreference& preference, platform::MainQueue& queue,
                             OverlayModel* overlay) {
    // Reports come on the preference's own thread; only the queue and the token are touched there.
    preference.start([queue = &queue, alive = std::weak_ptr<bool>(alive_),
                      overlay = QPointer<OverlayModel>(overlay)](bool reduceMotion) {
        queue->post([alive, overlay, reduceMotion] {
            if (!alive.lock()) return;
            DesignSettings::shared().setReduceMotion(reduceMotion);
            if (overlay) overlay->setReduceMotion(reduceMotion);
        });
    });
}

DesktopMotion::~DesktopMotion() { alive_.reset(); }

}  // namespace velmar
