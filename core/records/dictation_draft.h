#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velmar {

// The crash-safe copy of the transcript of the dictation in progress.
struct DictationDraft {
    std::string text;
    std::chrono::system_clock::time_point startedAt;
    std::optional<std::string> applicationName;
    std::optional<std::string> applicationBundleID;

    bool operator==(const DictationDraft&) const = default;

    // Nothing but white space and line breaks.
    bool isEmpty() const;
};

}  // namespace velmar

// JSON form: "text", "startedAt" as "2025-03-07T08:15:30Z" (UTC, no fraction: a fraction is
// dropped on writing and makes the date unreadable on reading), and the two application members
// only when known. Reading throws nlohmann::json exceptions; unknown members are ignored.
namespace nlohmann {
template <>
struct adl_serializer<velmar::DictationDraft> {
    static velmar::DictationDraft from_json(const json& j);
    static void to_json(json& j, const velmar::DictationDraft& draft);
};
}  // namespace nlohmann
