#pragma once

#include <functional>
#include <memory>

#include <QRectF>

namespace velmar {

class OverlayMarkersModel;

// The click-through panel that shows the placement markers over the layout area while the
// overlay is dragged: not activating, above other windows, transparent, ignoring the mouse.
// Frames are global (y up).
class MarkersWindow {
public:
    virtual ~MarkersWindow() = default;
    virtual QRectF frame() const = 0;
    virtual void setFrame(const QRectF& frame) = 0;
    // Shows the panel in front, whichever application is active.
    virtual void orderFrontRegardless() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
};

// Makes the markers panel over `area`, hosting the markers view of `markers` (which outlives it).
using MarkersWindowFactory =
    std::function<std::unique_ptr<MarkersWindow>(OverlayMarkersModel& markers, const QRectF& area)>;

}  // namespace velmar
