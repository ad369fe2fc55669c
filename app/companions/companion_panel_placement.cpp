/*
 * Computes where a companion's panel goes beside its anchor. The placement first picks a raw
 * position and the point the content grows from. That position is then clamped into one screen's
 * visible frame, while the growth point stays as chosen.
 */
#include "app/companions/companion_panel_placement.h"

#include <algorithm>

namespace velmar::companion_panel {

Placement place(QSizeF size, QRectF anchor, OverlayPlacement placement, const std::vector<OverlayScreen>& screens,
                const std::optional<OverlayScreen>& mainScreen) {
    const double width = size.width();
    const double height = size.height();
    const double midX = anchor.center().x();
    const double midY = anchor.center().y();
    const double minX = anchor.x();
    const double maxX = anchor.x() + anchor.width();
    const double minY = anchor.y();
    const double maxY = anchor.y() + anchor.height();

    double x = 0;
    double y = 0;
    QPointF growsFrom;
    // With y up, maxY is the anchor's top edge: an anchor at y 0, 40 high, puts a bottomCenter
    // panel at y 44.
    switch (placement) {
        case OverlayPlacement::bottomCenter:
            x = midX - width / 2;
            y = maxY + gap;
            growsFrom = bottom;
            break;
        case OverlayPlacement::topCenter:
            x = midX - width / 2;
            y = minY - gap - height;
            growsFrom = top;
            break;
        case OverlayPlacement::leftCenter:
            x = maxX + gap;
            y = midY - height / 2;
            growsFrom = leading;
            break;
        case OverlayPlacement::rightCenter:
            x = minX - gap - width;
            y = midY - height / 2;
            growsFrom = trailing;
            break;
    }

    QRectF visible;
    // An anchor without width or height intersects nothing and so falls through to the main
    // screen.
    const auto holding = std::find_if(screens.begin(), screens.end(),
                                      [&](const OverlayScreen& screen) { return screen.frame.intersects(anchor); });
    if (holding != screens.end()) {
        visible = holding->visibleFrame;
    } else if (mainScreen) {
        visible = mainScreen->visibleFrame;
    }
    // The upper bound wins when the screen is smaller than the panel.
    x = std::min(visible.x() + visible.width() - width - screenMargin, std::max(x, visible.x() + screenMargin));
    // A panel 120 high in a visible frame from 0 to 100 gets y = min(-26, ...) = -26: its top
    // stays at 94 and the excess hangs out below.
    y = std::min(visible.y() + visible.height() - height - screenMargin, std::max(y, visible.y() + screenMargin));
    return {QRectF(x, y, width, height), growsFrom};
}

}  // namespace velmar::companion_panel
