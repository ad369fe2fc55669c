#pragma once

#include <QPointF>

class QQuickWindow;

namespace velmar::overlay {
class PanelShaper;
}

namespace velmar::companions {

// What the companions' Qt panels share with one another.

// Whether a press at `point` (global, y up) lands in a visible panel of the application (a tool
// window that takes input: the companions' and the overlay's own) or in a menu opened from one.
bool isApplicationPanelAt(QPointF point);

// Shows `window` in front, whichever application is active, on every workspace, already cut to
// the shapes `shaper` finds in it.
void orderPanelFront(QQuickWindow& window, overlay::PanelShaper& shaper);

}  // namespace velmar::companions
