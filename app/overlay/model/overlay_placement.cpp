/*
 * Translates overlay placements to and from their raw strings. Both lookups draw on one table, so
 * parsing accepts the listed placements only.
 */
#include "app/overlay/model/overlay_placement.h"

#include <array>

namespace velmar {

namespace {

// A new placement needs an entry here and a case in rawValue. This order is what allCases returns.
constexpr std::array kPlacements{OverlayPlacement::bottomCenter, OverlayPlacement::topCenter,
                                 OverlayPlacement::leftCenter, OverlayPlacement::rightCenter};

}  // namespace

std::string_view rawValue(OverlayPlacement placement) {
    switch (placement) {
        case OverlayPlacement::bottomCenter: return "bottomCenter";
        case OverlayPlacement::topCenter: return "topCenter";
        case OverlayPlacement::leftCenter: return "leftCenter";
        case OverlayPlacement::rightCenter: return "rightCenter";
    }
    // Reached only by a value outside the enumerators, which yields an empty view.
    return {};
}

std::string_view id(OverlayPlacement placement) { return rawValue(placement); }

template <>
std::optional<OverlayPlacement> fromRaw<OverlayPlacement>(std::string_view raw) {
    return caseWithRawValue<OverlayPlacement>(kPlacements, raw);
}

template <>
std::span<const OverlayPlacement> allCases<OverlayPlacement>() {
    return kPlacements;
}

}  // namespace velmar
