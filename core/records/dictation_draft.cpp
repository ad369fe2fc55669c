/*
 * Turns a draft into its JSON object and back, and tells whether its text is blank. The draft
 * store reaches both conversions through nlohmann's own `json(draft)` and `get<DictationDraft>()`.
 */
#include "core/records/dictation_draft.h"

#include "platform/json/json_date.h"
#include "platform/json/json_decoding.h"
#include "platform/text/text.h"

namespace velmar {

bool DictationDraft::isEmpty() const { return platform::text::trimmingWhitespaceAndNewlines(text).empty(); }

}  // namespace velmar

namespace nlohmann {

// A bad member throws before the return, so a caller gets a complete draft or none.
velmar::DictationDraft adl_serializer<velmar::DictationDraft>::from_json(const json& j) {
    velmar::DictationDraft draft;
    draft.text = platform::requiredValue<std::string>(j, "text");
    const auto startedAt = platform::requiredValue<std::string>(j, "startedAt");
    const auto date = platform::parseIso8601Strict(startedAt);
    // Raised as a nlohmann type error, so one handler for json exceptions covers a wrong member
    // type and a bad date alike.
    if (!date) throw json::type_error::create(302, "\"startedAt\" is no internet date-time: " + startedAt, &j);
    draft.startedAt = *date;
    draft.applicationName = platform::strictOptionalValue<std::string>(j, "applicationName");
    draft.applicationBundleID = platform::strictOptionalValue<std::string>(j, "applicationBundleID");
    return draft;
}

void adl_serializer<velmar::DictationDraft>::to_json(json& j, const velmar::DictationDraft& draft) {
    j = json{{"text", draft.text}, {"startedAt", platform::iso8601String(draft.startedAt)}};
    if (draft.applicationName) j["applicationName"] = *draft.applicationName;
    if (draft.applicationBundleID) j["applicationBundleID"] = *draft.applicationBundleID;
}

}  // namespace nlohmann
