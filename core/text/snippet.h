#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/raw_value.h"
#include "platform/json/uuid.h"

namespace velmar {

// A personal text shortcut: a spoken trigger that the fast polish replaces by
// a stored expansion, which may hold date, time and clipboard placeholders.
struct Snippet {
    enum class Mode {
        standalone,  // the trigger must be a whole sentence, at most after a command word
        anywhere,    // the trigger may stand anywhere in the text
    };

    Snippet(platform::Uuid id, std::string trigger, std::string expansion, Mode mode, bool enabled, bool tolerant);

    platform::Uuid id;
    std::string trigger;
    std::string expansion;
    Mode mode;
    bool enabled;   // a disabled snippet never fires
    bool tolerant;  // longer words may differ by one edit

    bool operator==(const Snippet&) const = default;
};

std::string_view rawValue(Snippet::Mode mode);
// Stable identity for lists: the raw value.
std::string_view id(Snippet::Mode mode);
// The Czech label the snippets page shows.
std::string_view title(Snippet::Mode mode);

// Exact and case-sensitive.
template <>
std::optional<Snippet::Mode> fromRaw<Snippet::Mode>(std::string_view raw);

template <>
std::span<const Snippet::Mode> allCases<Snippet::Mode>();

// A mode on its own is its raw text; any other text throws.
void to_json(nlohmann::json& j, Snippet::Mode mode);
void from_json(const nlohmann::json& j, Snippet::Mode& mode);

}  // namespace velmar

// JSON form: "id" (upper-case UUID, either case read), "trigger", "expansion",
// "mode", "enabled", "tolerant"; all six written. Reading requires every key
// with its exact type except "tolerant", which is true when missing or null.
// Failures throw the nlohmann::json exception. A snippet has no defaults, so
// it is built from the decoded fields rather than filled in.
namespace nlohmann {
template <>
struct adl_serializer<velmar::Snippet> {
    static velmar::Snippet from_json(const json& j);
    static void to_json(json& j, const velmar::Snippet& snippet);
};
}  // namespace nlohmann
