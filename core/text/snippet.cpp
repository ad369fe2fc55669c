/*
 * Ties each snippet mode to its stored string and its Czech title, and converts snippets to and
 * from JSON. One table serves the lookups in both directions, and the JSON conversions of a mode
 * go through them, so a mode is written with the same string that reading accepts.
 */
#include "core/text/snippet.h"

#include <array>
#include <utility>

#include "platform/json/json_decoding.h"

namespace velmar {
namespace {

using Mode = Snippet::Mode;

struct ModeInfo {
    Mode mode;
    std::string_view raw;
    std::string_view title;
};

constexpr std::array<ModeInfo, 2> kModes{{
    {Mode::standalone, "standalone", "samostatně (celý diktát nebo věta)"},
    {Mode::anywhere, "anywhere", "kdekoli ve větě"},
}};

// Has static storage because allCases hands out a span over it. A new mode must be entered here as
// well as in kModes.
constexpr std::array<Mode, 2> kAllModes{Mode::standalone, Mode::anywhere};

// Returns a reference into the static table. A value outside it falls back to the standalone entry
// instead of failing.
const ModeInfo& info(Mode mode) {
    for (const auto& entry : kModes) {
        if (entry.mode == mode) return entry;
    }
    return kModes[0];
}

}  // namespace

Snippet::Snippet(platform::Uuid id, std::string trigger, std::string expansion, Mode mode, bool enabled, bool tolerant)
    : id(id),
      trigger(std::move(trigger)),
      expansion(std::move(expansion)),
      mode(mode),
      enabled(enabled),
      tolerant(tolerant) {}

std::string_view rawValue(Mode mode) { return info(mode).raw; }
std::string_view id(Mode mode) { return info(mode).raw; }
std::string_view title(Mode mode) { return info(mode).title; }

template <>
std::optional<Mode> fromRaw<Mode>(std::string_view raw) {
    for (const auto& entry : kModes) {
        if (entry.raw == raw) return entry.mode;
    }
    return std::nullopt;
}

template <>
std::span<const Mode> allCases<Mode>() {
    return kAllModes;
}

void to_json(nlohmann::json& j, Mode mode) { j = std::string(rawValue(mode)); }

// The type is checked first because get_ref needs a string. The target is assigned last, so a
// rejected value leaves it unchanged.
void from_json(const nlohmann::json& j, Mode& mode) {
    if (!j.is_string()) {
        throw nlohmann::json::type_error::create(
            302, std::string("a snippet mode must be a string, but is ") + j.type_name(), &j);
    }
    auto parsed = fromRaw<Mode>(j.get_ref<const std::string&>());
    if (!parsed) {
        throw nlohmann::json::type_error::create(302, "unknown snippet mode \"" + j.get<std::string>() + "\"", &j);
    }
    mode = *parsed;
}

}  // namespace velmar

namespace nlohmann {

// Returning the snippet by value lets nlohmann build it through its constructor, with no
// default-constructed object to fill. Only ‹tolerant› is read with a fallback, true.
velmar::Snippet adl_serializer<velmar::Snippet>::from_json(const json& j) {
    return velmar::Snippet(
        platform::requiredValue<platform::Uuid>(j, "id"), platform::requiredValue<std::string>(j, "trigger"),
        platform::requiredValue<std::string>(j, "expansion"), platform::requiredValue<velmar::Snippet::Mode>(j, "mode"),
        platform::requiredValue<bool>(j, "enabled"), platform::strictValueOr<bool>(j, "tolerant", true));
}

// The keys must stay the same as those read above.
void adl_serializer<velmar::Snippet>::to_json(json& j, const velmar::Snippet& snippet) {
    j = json{
        {"id", snippet.id.uuidString()},  {"trigger", snippet.trigger},
        {"expansion", snippet.expansion}, {"mode", std::string(velmar::rawValue(snippet.mode))},
        {"enabled", snippet.enabled},     {"tolerant", snippet.tolerant},
    };
}

}  // namespace nlohmann
