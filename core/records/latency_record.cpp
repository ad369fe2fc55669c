/*
 * Builds latency records and converts them to and from JSON. Writing and reading go through the
 * same keys and must be given the same date form, since the JSON itself does not say which one was
 * used. A new field needs a line in both directions, or it is lost on the way without an error.
 */
#include "core/records/latency_record.h"

#include <cmath>

#include "platform/json/json_date.h"
#include "platform/json/json_decoding.h"

namespace velmar {

LatencyRecord::LatencyRecord() : LatencyRecord(std::chrono::system_clock::now()) {}

// The remaining fields take the defaults of their declarations, among them a new random `id`, so
// two records made for the same moment still differ.
LatencyRecord::LatencyRecord(std::chrono::system_clock::time_point createdAt) : createdAt(createdAt) {}

// Takes seconds: 10.0 to 10.25 gives 250, while 10.25 to 10.0 would give −250 and is returned as
// 0. Fractions of a millisecond are kept.
double LatencyRecord::milliseconds(double from, double to) {
    const double span = (to - from) * 1000.0;
    return span >= 0 ? span : 0;  // NaN fails the comparison too
}

nlohmann::json LatencyRecord::toJson(DateForm dateForm) const {
    // These nineteen keys are present in either date form; the seven optional ones below can bring
    // the object to 26.
    nlohmann::json j = {
        {"id", id.uuidString()},
        {"createdAt", dateForm == DateForm::iso8601 ? nlohmann::json(platform::iso8601String(createdAt))
                                                    : platform::referenceDateToJson(createdAt)},
        {"provider", provider},
        {"model", model},
        {"mode", mode},
        {"style", style},
        {"style_rule", style_rule},
        {"input_device", input_device},
        {"context_enabled", context_enabled},
        {"term_count", term_count},
        {"recovery_count", recovery_count},
        {"dictionary_corrections", dictionary_corrections},
        {"snippet_count", snippet_count},
        {"unresolved_self_correction", unresolved_self_correction},
        {"smart_used", smart_used},
        {"smart_fallback", smart_fallback},
        {"corrector_used", corrector_used},
        {"outcome", outcome},
        {"word_count", word_count},
    };
    // Generic because the optionals hold doubles and a string. It tests for presence, not for the
    // value, so a measured duration of 0 is still written.
    auto optional = [&j](const char* key, const auto& value) {
        if (value) j[key] = *value;
    };
    optional("hotkey_to_recording_ms", hotkey_to_recording_ms);
    optional("stt_first_partial_ms", stt_first_partial_ms);
    optional("release_to_stt_final_ms", release_to_stt_final_ms);
    optional("postprocess_ms", postprocess_ms);
    optional("insertion_ms", insertion_ms);
    optional("total_release_to_insert_ms", total_release_to_insert_ms);
    optional("insertion_method", insertion_method);
    return j;
}

LatencyRecord LatencyRecord::fromJson(const nlohmann::json& j, DateForm dateForm) {
    using platform::requiredValue;
    using platform::strictOptionalValue;
    // Starts with a random id and the current time, but each field is overwritten below or the
    // function throws, so no default passes for a value that was read.
    LatencyRecord r;
    r.id = requiredValue<platform::Uuid>(j, "id");
    // A mismatched form fails instead of being guessed: a number is no string here, and a string
    // is no double in the other branch.
    if (dateForm == DateForm::iso8601) {
        const auto text = requiredValue<std::string>(j, "createdAt");
        const auto date = platform::parseIso8601Strict(text);
        if (!date) {
            throw nlohmann::json::type_error::create(302, "\"createdAt\" is no ISO 8601 date: " + text, &j);
        }
        r.createdAt = *date;
    } else {
        // Seconds far outside the supported dates do not fail; they become the nearest supported
        // moment.
        r.createdAt = platform::dateFromSecondsSinceReferenceDate(requiredValue<double>(j, "createdAt"));
    }
    r.provider = requiredValue<std::string>(j, "provider");
    r.model = requiredValue<std::string>(j, "model");
    r.mode = requiredValue<std::string>(j, "mode");
    r.style = requiredValue<std::string>(j, "style");
    r.style_rule = requiredValue<std::string>(j, "style_rule");
    r.input_device = requiredValue<std::string>(j, "input_device");
    r.context_enabled = requiredValue<bool>(j, "context_enabled");
    r.term_count = requiredValue<int64_t>(j, "term_count");
    r.recovery_count = requiredValue<int64_t>(j, "recovery_count");
    r.dictionary_corrections = requiredValue<int64_t>(j, "dictionary_corrections");
    r.snippet_count = requiredValue<int64_t>(j, "snippet_count");
    r.unresolved_self_correction = requiredValue<bool>(j, "unresolved_self_correction");
    r.smart_used = requiredValue<bool>(j, "smart_used");
    r.smart_fallback = requiredValue<bool>(j, "smart_fallback");
    r.corrector_used = requiredValue<bool>(j, "corrector_used");
    r.outcome = requiredValue<std::string>(j, "outcome");
    // A missing or null key leaves the field empty, but a value of the wrong type throws.
    r.hotkey_to_recording_ms = strictOptionalValue<double>(j, "hotkey_to_recording_ms");
    r.stt_first_partial_ms = strictOptionalValue<double>(j, "stt_first_partial_ms");
    r.release_to_stt_final_ms = strictOptionalValue<double>(j, "release_to_stt_final_ms");
    r.postprocess_ms = strictOptionalValue<double>(j, "postprocess_ms");
    r.insertion_ms = strictOptionalValue<double>(j, "insertion_ms");
    r.total_release_to_insert_ms = strictOptionalValue<double>(j, "total_release_to_insert_ms");
    r.insertion_method = strictOptionalValue<std::string>(j, "insertion_method");
    // Required, although it follows the optional keys. The order of these reads decides merely
    // which error is reported first when several keys are bad.
    r.word_count = requiredValue<int64_t>(j, "word_count");
    return r;
}

}  // namespace velmar
