#pragma once

#include <memory>

#include "app/overlay/overlay_platform.h"

class QQmlComponent;
class QQmlEngine;

namespace velmar {

// Measures the overlay's content with a fresh OverlayView over the model, outside any window:
// the view gets the proposed width and answers its implicit size (the caller rounds it up).
// Main thread only.
class QmlContentMeasurer final : public OverlayContentMeasurer {
public:
    QmlContentMeasurer();
    ~QmlContentMeasurer() override;

    QSizeF fittingSize(OverlayModel& model, double proposedWidth, bool measuring) override;

private:
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQmlComponent> component_;
};

}  // namespace velmar
