/*
 * Computes the geometry and words of the placement picker's miniature screen. One table holds a
 * word and a centre offset per placement; the track frame, the marker frame and both texts are
 * derived from it. The marker's spring is converted separately into the units Qt's animation
 * takes.
 */
#include "app/settings/placement_tracks.h"

#include <algorithm>
#include <numbers>

#include <QString>

#include "app/overlay/model/overlay_coding.h"

namespace velmar {

namespace {

PlacementTrack makeTrack(OverlayPlacement placement, std::string_view word, double x, double y) {
    // The side placements get the upright track.
    const bool upright = isVertical(placement);
    return {placement, word, x, y, upright ? 5.0 : 36.0, upright ? 36.0 : 5.0};
}

}  // namespace

const std::vector<PlacementTrack>& placementTracks() {
    static const std::vector<PlacementTrack> tracks{
        makeTrack(OverlayPlacement::topCenter, "nahoře", 0, -33),
        makeTrack(OverlayPlacement::bottomCenter, "dole", 0, 33),
        makeTrack(OverlayPlacement::leftCenter, "vlevo", -57, 0),
        makeTrack(OverlayPlacement::rightCenter, "vpravo", 57, 0),
    };
    return tracks;
}

// The placement must have a row in the table, since the search result is dereferenced directly; a
// new placement needs its row there first.
PlacementTrack placementTrack(OverlayPlacement placement) {
    const auto& tracks = placementTracks();
    return *std::ranges::find(tracks, placement, &PlacementTrack::placement);
}

PlacementFrame trackFrame(const PlacementTrack& track) {
    // Offsets run between centres, so half the track's size is taken off to reach its corner. For
    // the left track x = 66 − 57 − 2.5 = 6.5 and y = 42 − 18 = 24.
    return {kPlacementScreenWidth / 2 + track.offsetX - track.width / 2,
            kPlacementScreenHeight / 2 + track.offsetY - track.height / 2, track.width, track.height};
}

PlacementFrame markerFrame(OverlayPlacement placement) {
    const PlacementFrame track = trackFrame(placementTrack(placement));
    const double half = kPlacementMarkerGrowth / 2;
    return {track.x - half, track.y - half, track.width + kPlacementMarkerGrowth,
            track.height + kPlacementMarkerGrowth};
}

QtSpring qtSpring(double response, double dampingFraction) {
    constexpr double step = 0.016;
    // A response of 0.5 s gives ω ≈ 12.566, hence a spring of ω² × 0.016 ≈ 2.527.
    const double omega = 2 * std::numbers::pi / response;
    return {omega * omega * step, 2 * dampingFraction * omega * step};
}

std::string placementHeadline(OverlayPlacement placement) {
    // Goes through QString so that upper-casing works on characters, not on UTF-8 bytes.
    const QString word = QString::fromUtf8(placementTrack(placement).word);
    return (word.left(1).toUpper() + word.mid(1)).toStdString();
}

std::string placementAccessibilityLabel(OverlayPlacement placement) {
    return "Indikátor " + std::string(placementTrack(placement).word);
}

}  // namespace velmar
