/*
 * Works out how a placement marker is drawn: where it stands, how its box and label are stacked,
 * and its colours. markerLayout yields the side, spacing and box size that markerStack takes,
 * together with the measured size of the label. The stack's size and the layout's centre then fix
 * its place in the view. No state is kept between calls.
 */
#include "app/overlay/view/marker_rules.h"

#include <algorithm>

namespace velmar::markers {

namespace {

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
QColor black(double opacity) { return QColor::fromRgbF(0, 0, 0, float(opacity)); }

}  // namespace

MarkerLayout markerLayout(OverlayPlacement placement, const QRectF& frame, const QSizeF& areaSize) {
    MarkerLayout layout;
    QPointF shift;
    // The two side placements have upright boxes with the label beside them, which swaps the
    // enlargement and widens the spacing.
    const bool sides = placement == OverlayPlacement::leftCenter || placement == OverlayPlacement::rightCenter;
    switch (placement) {
        case OverlayPlacement::bottomCenter:
            layout.label = QStringLiteral("dole");
            layout.side = LabelSide::below;
            // Shifts are in view coordinates, so a negative y moves the marker up, away from the
            // bottom edge.
            shift = {0, -14};
            break;
        case OverlayPlacement::topCenter:
            layout.label = QStringLiteral("nahoře");
            layout.side = LabelSide::above;
            shift = {0, 14};
            break;
        case OverlayPlacement::leftCenter:
            layout.label = QStringLiteral("vlevo");
            layout.side = LabelSide::right;
            shift = {24, 0};
            break;
        case OverlayPlacement::rightCenter:
            layout.label = QStringLiteral("vpravo");
            layout.side = LabelSide::left;
            shift = {-24, 0};
            break;
    }
    layout.spacing = sides ? 8 : 6;
    // The additions are totals, half on each side: an 8 x 76 side frame becomes 16 x 88. An empty
    // frame still gets a visible box.
    layout.box = sides ? QSizeF(frame.width() + 8, frame.height() + 12) : QSizeF(frame.width() + 12, frame.height() + 8);
    // The frame's y axis grows upward, the view's downward.
    const double midX = frame.x() + frame.width() / 2;
    const double midY = frame.y() + frame.height() / 2;
    // The y axis is flipped first and the shift added after. A frame at y 8, 8 high, in an
    // 875-high area gives 875 - 12 - 14 = 849.
    layout.centre = QPointF(midX + shift.x(), areaSize.height() - midY + shift.y());
    return layout;
}

MarkerStack markerStack(LabelSide side, double spacing, const QSizeF& box, const QSizeF& label) {
    MarkerStack stack;
    if (side == LabelSide::below || side == LabelSide::above) {
        // The wider part sets the width and the other is centred in it: a 12-wide box over a
        // 34-wide label starts at x 11.
        const double width = std::max(box.width(), label.width());
        stack.size = QSizeF(width, box.height() + spacing + label.height());
        const double boxX = (width - box.width()) / 2;
        const double labelX = (width - label.width()) / 2;
        if (side == LabelSide::below) {
            stack.box = {boxX, 0};
            stack.label = {labelX, box.height() + spacing};
        } else {
            stack.label = {labelX, 0};
            stack.box = {boxX, label.height() + spacing};
        }
        return stack;
    }
    // The same centring along y: a 12-high box beside a 19-high label starts at 3.5.
    const double height = std::max(box.height(), label.height());
    stack.size = QSizeF(box.width() + spacing + label.width(), height);
    const double boxY = (height - box.height()) / 2;
    const double labelY = (height - label.height()) / 2;
    if (side == LabelSide::right) {
        stack.box = {0, boxY};
        stack.label = {box.width() + spacing, labelY};
    } else {
        stack.label = {0, labelY};
        stack.box = {label.width() + spacing, boxY};
    }
    return stack;
}

MarkerLook markerLook(bool highlighted) {
    // Filled by position: outline, line width, dashed, fill, label fill, label text.
    if (highlighted) return {white(1), 2, false, black(0.55), black(0.7), white(1)};
    return {white(0.55), 1.5, true, black(0.25), black(0.4), white(0.75)};
}

}  // namespace velmar::markers
