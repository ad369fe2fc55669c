#pragma once

#include <QPointF>
#include <QRectF>

namespace velmar {

// A floating panel that holds a companion's card beside the overlay: borderless, never taking
// the focus, above the desktop's panels, on every workspace. Frames are global, y up.
class CompanionPanelWindow {
public:
    virtual ~CompanionPanelWindow() = default;
    // Where the panel stands now, also after the user moved it.
    virtual QRectF frame() const = 0;
    // Redisplays at once.
    virtual void setFrame(const QRectF& frame) = 0;
    virtual bool isVisible() const = 0;
    // Shows the panel in front, whichever application is active.
    virtual void orderFrontRegardless() = 0;
    virtual void orderOut() = 0;
    // Whether a press at `point` lands in this panel or in another panel of the application
    // (the overlay's), which keep the companion open.
    virtual bool isPanelAt(QPointF point) const = 0;
};

}  // namespace velmar
