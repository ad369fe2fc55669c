#pragma once

#include <nlohmann/json.hpp>

#include "app/overlay/model/overlay_placement.h"
#include "app/overlay/model/overlay_style.h"

namespace velmar {

// leftCenter and rightCenter.
bool isVertical(OverlayPlacement placement);

// A placement is its raw value; any other text (or a non-text) fails decoding.
void to_json(nlohmann::json& j, OverlayPlacement placement);
void from_json(const nlohmann::json& j, OverlayPlacement& placement);

// A style is a record with "opacity", "blur", "tint", "idleLine" and "notch", all written. Decoding
// takes the defaults for missing (or null) members, clamps opacity and blur into 0...1, requires a
// number for a present tint but always yields tint 0, fails on a member of the wrong type, and
// ignores members under any other key.
void to_json(nlohmann::json& j, const OverlayStyle& style);
void from_json(const nlohmann::json& j, OverlayStyle& style);

}  // namespace velmar
