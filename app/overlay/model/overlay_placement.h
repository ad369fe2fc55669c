#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/raw_value.h"

namespace velmar {

// Where the overlay sits on the screen. The raw values are stored in the settings.
enum class OverlayPlacement { bottomCenter, topCenter, leftCenter, rightCenter };

std::string_view rawValue(OverlayPlacement placement);
std::string_view id(OverlayPlacement placement);

// Exact and case-sensitive.
template <>
std::optional<OverlayPlacement> fromRaw<OverlayPlacement>(std::string_view raw);

template <>
std::span<const OverlayPlacement> allCases<OverlayPlacement>();

}  // namespace velmar
