#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/overlay/model/overlay_placement.h"

namespace velmar {

// One track of the placement picker's miniature screen: where it lies relative to the screen's
// centre and how big it is, in points.
struct PlacementTrack {
    OverlayPlacement placement;
    std::string_view word;
    double offsetX = 0;
    double offsetY = 0;
    double width = 0;
    double height = 0;
};

// The miniature screen.
inline constexpr double kPlacementScreenWidth = 132;
inline constexpr double kPlacementScreenHeight = 84;
inline constexpr double kPlacementScreenRadius = 8;
// Clicks this far around a thin track still hit it.
inline constexpr double kPlacementHitMargin = 8;
// The marker covers its track with one point to spare on every side.
inline constexpr double kPlacementMarkerGrowth = 2;
// The marker's spring.
inline constexpr double kPlacementSpringResponse = 0.5;
inline constexpr double kPlacementSpringDamping = 0.68;

inline constexpr std::string_view kPlacementCaption = "Kde se ukáže proužek při diktování.";

// A rectangle in the miniature screen's coordinates (origin at its top-left corner).
struct PlacementFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const PlacementFrame&, const PlacementFrame&) = default;
};

// Where the track lies: centred on the screen, then shifted by its offset.
PlacementFrame trackFrame(const PlacementTrack& track);
// The marker over the chosen track, 2 points wider and taller, on the same centre.
PlacementFrame markerFrame(OverlayPlacement placement);

// Qt's SpringAnimation for a spring given as a response (the undamped period, seconds) and a
// damping fraction: Qt steps the velocity every 16 ms by spring × distance − damping × velocity,
// so both scale with that step.
struct QtSpring {
    double spring = 0;
    double damping = 0;
};
QtSpring qtSpring(double response, double dampingFraction);

// The tracks in the order they are laid out: top, bottom, left, right.
const std::vector<PlacementTrack>& placementTracks();
PlacementTrack placementTrack(OverlayPlacement placement);

// The word with its first letter capitalised ("Nahoře"), shown beside the miniature.
std::string placementHeadline(OverlayPlacement placement);
// "Indikátor " and the word.
std::string placementAccessibilityLabel(OverlayPlacement placement);

}  // namespace velmar
