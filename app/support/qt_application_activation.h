#pragma once

#include <functional>

#include "platform/desktop/application_activation.h"

namespace velmar {

// The application becoming active as the Qt GUI application sees it: its state turning to
// Qt::ApplicationActive, which on X11 happens when one of its windows takes the input focus.
// Needs a QGuiApplication; callbacks run on the main thread. Tokens may outlive this object and
// the application.
class QtApplicationActivation final : public platform::ApplicationActivation {
public:
    platform::ObservationToken observe(std::function<void()> onActive) override;
    // Raises an ordinary window of ours (the focused one first) and asks the window manager for
    // the focus; with no such window there is nothing to bring forward.
    void activateIgnoringOtherApps() override;
};

}  // namespace velmar
