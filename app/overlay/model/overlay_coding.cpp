#include "app/overlay/model/overlay_coding.h"

#include <string>

#include "platform/json/json_decoding.h"

namespace velmar {

namespace {

// NaN and values below 0 become 0, values above 1 become 1.
double unitClamped(double value) {
    if (!(value >= 0)) return 0;
    return value > 1 ? 1 : value;
}

}  // namespace

bool isVertical(OverlayPlacement placement) {
    return placement == OverlayPlacement::leftCenter || placement == OverlayPlacement::rightCenter;
}

void to_json(nlohmann::json& j, OverlayPlacement placement) { j = std::string(rawValue(placement)); }

void from_json(const nlohmann::json& j, OverlayPlacement& placement) {
    if (!j.is_string()) {
        throw nlohmann::json::type_error::create(
            302, std::string("overlay placement must be a string, but is ") + j.type_name(), &j);
    }
    const auto& raw = j.get_ref<const std::string&>();
    auto parsed = fromRaw<OverlayPlacement>(raw);
    if (!parsed) {
        throw nlohmann::json::other_error::create(501, "overlay placement has no case \"" + raw + "\"", &j);
    }
    placement = *parsed;
}

void to_json(nlohmann::json& j, const OverlayStyle& style) {
    j = nlohmann::json{{"opacity", style.opacity},
                       {"blur", style.blur},
                       {"tint", style.tint},
                       {"idleLine", style.idleLine},
                       {"notch", style.notch}};
}

void from_json(const nlohmann::json& j, OverlayStyle& style) {
    const OverlayStyle defaults;
    OverlayStyle decoded;
    decoded.opacity = unitClamped(platform::strictValueOr<double>(j, "opacity", defaults.opacity));
    decoded.blur = unitClamped(platform::strictValueOr<double>(j, "blur", defaults.blur));
    // Checked for its type, then dropped: no surface reads the tint.
    (void)platform::strictOptionalValue<double>(j, "tint");
    decoded.tint = 0;
    decoded.idleLine = platform::strictValueOr<bool>(j, "idleLine", true);
    decoded.notch = platform::strictValueOr<bool>(j, "notch", true);
    style = decoded;
}

}  // namespace velmar
