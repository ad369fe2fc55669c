#pragma once

#include "platform/desktop/modal_alerts.h"

class QQuickWindow;

namespace velmar {

// Alerts as a dialog window of Qt Quick, application-modal: until it is answered the window
// system keeps input away from the application's other windows, and `run` waits in an event loop
// of its own. Enter chooses the default (first) button, Escape and closing the window choose none.
// Needs a QGuiApplication; main thread only.
class QtModalAlerts final : public platform::ModalAlerts {
public:
    std::optional<std::size_t> run(const platform::ModalAlert& alert) override;

    // The alert being answered now, or null (for tests that answer it).
    static QQuickWindow* current();
};

}  // namespace velmar
