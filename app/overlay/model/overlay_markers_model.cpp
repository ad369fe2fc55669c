#include "app/overlay/model/overlay_markers_model.h"

#include <cmath>
#include <utility>

#include <QVariantMap>

#include "app/overlay/model/overlay_geometry.h"

namespace velmar {

void OverlayMarkersModel::setTargets(std::vector<Target> targets) {
    targets_ = std::move(targets);
    emit targetsChanged();
}

void OverlayMarkersModel::setSize(const QSizeF& size) {
    size_ = size;
    emit sizeChanged();
}

void OverlayMarkersModel::setHighlighted(OverlayPlacement placement) {
    if (placement == highlighted_) return;
    highlighted_ = placement;
    emit highlightedChanged();
}

QVariantList OverlayMarkersModel::targetsProperty() const {
    QVariantList list;
    for (const Target& target : targets_) {
        const std::string_view raw = target.id();
        list.append(QVariantMap{{"placement", QString::fromUtf8(raw.data(), qsizetype(raw.size()))},
                                {"frame", target.frame}});
    }
    return list;
}

QString OverlayMarkersModel::highlightedProperty() const {
    const std::string_view raw = rawValue(highlighted_);
    return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
}

namespace overlay {

namespace {

// The rectangle of `along` x `across` at the middle of the placement's edge, `inset` points inside
// it, its origin rounded.
QRectF edgeRect(OverlayPlacement placement, const QRectF& area, double along, double across, double inset) {
    double x = 0;
    double y = 0;
    double width = along;
    double height = across;
    switch (placement) {
        case OverlayPlacement::bottomCenter:
            x = midX(area) - along / 2;
            y = minY(area) + inset;
            break;
        case OverlayPlacement::topCenter:
            x = midX(area) - along / 2;
            y = maxY(area) - across - inset;
            break;
        case OverlayPlacement::leftCenter:
            std::swap(width, height);
            x = minX(area) + inset;
            y = midY(area) - along / 2;
            break;
        case OverlayPlacement::rightCenter:
            std::swap(width, height);
            x = maxX(area) - across - inset;
            y = midY(area) - along / 2;
            break;
    }
    return QRectF(roundedPoint(x), roundedPoint(y), width, height);
}

}  // namespace

QRectF placementSnapRect(OverlayPlacement placement, const QRectF& area) { return edgeRect(placement, area, 56, 6, 8); }

QRectF placementMarkerRect(OverlayPlacement placement, const QRectF& area) {
    return edgeRect(placement, area, 76, 8, 8);
}

std::vector<OverlayMarkersModel::Target> placementTargets(const QRectF& area) {
    std::vector<OverlayMarkersModel::Target> targets;
    for (const OverlayPlacement placement : allCases<OverlayPlacement>()) {
        targets.push_back({placement, placementMarkerRect(placement, area).translated(-minX(area), -minY(area))});
    }
    return targets;
}

OverlayPlacement nearestPlacement(const QRectF& area, QPointF centre) {
    const auto distance = [&](OverlayPlacement placement) {
        const QRectF snap = placementSnapRect(placement, area);
        return std::hypot(midX(snap) - centre.x(), midY(snap) - centre.y());
    };
    OverlayPlacement best = OverlayPlacement::bottomCenter;
    double bestDistance = distance(best);
    for (const OverlayPlacement placement :
         {OverlayPlacement::topCenter, OverlayPlacement::leftCenter, OverlayPlacement::rightCenter}) {
        const double d = distance(placement);
        if (d < bestDistance) {
            best = placement;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace overlay

}  // namespace velmar
