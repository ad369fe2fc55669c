#pragma once

#include <string_view>
#include <vector>

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantList>

#include "app/overlay/model/overlay_placement.h"

namespace velmar {

// What the placement markers show while the floating overlay is dragged: a target per screen
// edge, the size of the area they stand in, and the placement the overlay would take if released
// now. The overlay controller alone writes it; the markers view draws it. Main thread only.
class OverlayMarkersModel : public QObject {
    Q_OBJECT
    // [{placement (raw value), frame (rect, y up from the area's bottom-left)}], in case order.
    Q_PROPERTY(QVariantList targets READ targetsProperty NOTIFY targetsChanged)
    Q_PROPERTY(QSizeF size READ size NOTIFY sizeChanged)
    // The raw value of the highlighted placement.
    Q_PROPERTY(QString highlighted READ highlightedProperty NOTIFY highlightedChanged)

public:
    struct Target {
        OverlayPlacement placement = OverlayPlacement::bottomCenter;
        // Relative to the area's bottom-left corner, y growing upward.
        QRectF frame;

        std::string_view id() const { return rawValue(placement); }
        bool operator==(const Target&) const = default;
    };

    using QObject::QObject;

    const std::vector<Target>& targets() const { return targets_; }
    void setTargets(std::vector<Target> targets);
    const QSizeF& size() const { return size_; }
    void setSize(const QSizeF& size);
    OverlayPlacement highlighted() const { return highlighted_; }
    // Follows the pointer on every drag event, so an unchanged value stays silent.
    void setHighlighted(OverlayPlacement placement);

    QVariantList targetsProperty() const;
    QString highlightedProperty() const;

signals:
    void targetsChanged();
    void sizeChanged();
    void highlightedChanged();

private:
    std::vector<Target> targets_;
    QSizeF size_{0, 0};
    OverlayPlacement highlighted_ = OverlayPlacement::bottomCenter;
};

// Where the markers stand on a layout area `area` (global, y up), and which one a dragged panel
// is nearest to.
namespace overlay {

// The small rectangle at the middle of the edge whose centre decides the placement: 11 points
// inside the edge.
QRectF placementSnapRect(OverlayPlacement placement, const QRectF& area);
// The drawn marker, 76 x 8 (8 x 76 at the sides), 8 points inside the edge; its origin rounded to
// whole points, halves away from zero.
QRectF placementMarkerRect(OverlayPlacement placement, const QRectF& area);
// The four targets in case order, their frames relative to the area's bottom-left corner.
std::vector<OverlayMarkersModel::Target> placementTargets(const QRectF& area);
// The placement whose snap rectangle's centre is nearest to `centre`; a tie keeps the one that
// comes first in case order.
OverlayPlacement nearestPlacement(const QRectF& area, QPointF centre);

}  // namespace overlay

}  // namespace velmar
