/*
 * Turns the placement string bound in QML into what the miniature screen shows. The model stores
 * only that string and parses it again on each read, while geometry and words come from the
 * placement track functions. A new string emits placementChanged, which makes the bindings on the
 * marker and headline read again; the tracks and sizes are constant.
 */
#include "app/settings/placement_picker_model.h"

#include <QVariantMap>

#include "app/settings/placement_tracks.h"

namespace velmar {

namespace {

// Gives nothing for a string that names no placement; the readers below then report no marker, an
// empty rectangle or an empty headline.
std::optional<OverlayPlacement> parse(const QString& raw) { return fromRaw<OverlayPlacement>(raw.toStdString()); }

}  // namespace

void PlacementPickerModel::setPlacement(const QString& placement) {
    // Writing the current value emits nothing, so bindings are not evaluated again for it.
    if (placement == placement_) return;
    placement_ = placement;
    emit placementChanged();
}

QVariantList PlacementPickerModel::tracks() const {
    QVariantList tracks;
    for (const PlacementTrack& track : placementTracks()) {
        const PlacementFrame frame = trackFrame(track);
        // QML finds these keys by name, so a renamed key fails at run time and not when compiling.
        tracks.append(QVariantMap{{"placement", QString::fromUtf8(rawValue(track.placement))},
                                  {"x", frame.x},
                                  {"y", frame.y},
                                  {"width", frame.width},
                                  {"height", frame.height},
                                  {"accessibleName", QString::fromStdString(placementAccessibilityLabel(track.placement))}});
    }
    return tracks;
}

bool PlacementPickerModel::hasMarker() const { return parse(placement_).has_value(); }

QRectF PlacementPickerModel::marker() const {
    const std::optional<OverlayPlacement> placement = parse(placement_);
    if (!placement) return {};
    const PlacementFrame frame = markerFrame(*placement);
    return {frame.x, frame.y, frame.width, frame.height};
}

QString PlacementPickerModel::headline() const {
    const std::optional<OverlayPlacement> placement = parse(placement_);
    return placement ? QString::fromStdString(placementHeadline(*placement)) : QString();
}

QString PlacementPickerModel::caption() const { return QString::fromUtf8(kPlacementCaption); }
qreal PlacementPickerModel::screenWidth() const { return kPlacementScreenWidth; }
qreal PlacementPickerModel::screenHeight() const { return kPlacementScreenHeight; }
qreal PlacementPickerModel::screenRadius() const { return kPlacementScreenRadius; }
qreal PlacementPickerModel::hitMargin() const { return kPlacementHitMargin; }
qreal PlacementPickerModel::spring() const {
    // For a response of 0.5 s and a damping fraction of 0.68 this is about 2.527.
    return qtSpring(kPlacementSpringResponse, kPlacementSpringDamping).spring;
}
qreal PlacementPickerModel::springDamping() const {
    return qtSpring(kPlacementSpringResponse, kPlacementSpringDamping).damping;
}

}  // namespace velmar
