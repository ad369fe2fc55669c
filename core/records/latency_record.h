#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/json/uuid.h"

namespace velmar {

// Timing and decisions of one dictation. Travels in memory and in the log only. The JSON key of
// each field is its name; durations are milliseconds on the uptime clock, never negative.
struct LatencyRecord {
    // How `createdAt` is written: the log line uses seconds since 2001, the diagnostics view an
    // ISO 8601 date-time.
    enum class DateForm { secondsSinceReferenceDate, iso8601 };

    platform::Uuid id = platform::Uuid::random();
    std::chrono::system_clock::time_point createdAt;
    std::string provider = "deepgram";
    std::string model;
    std::string mode = "fast";
    std::string style = "direct";
    std::string style_rule;
    std::string input_device;
    bool context_enabled = false;
    int64_t term_count = 0;
    int64_t recovery_count = 0;
    int64_t dictionary_corrections = 0;
    int64_t snippet_count = 0;
    bool unresolved_self_correction = false;
    bool smart_used = false;
    bool smart_fallback = false;
    bool corrector_used = false;
    std::string outcome = "pending";
    std::optional<double> hotkey_to_recording_ms;
    std::optional<double> stt_first_partial_ms;
    std::optional<double> release_to_stt_final_ms;
    std::optional<double> postprocess_ms;
    std::optional<double> insertion_ms;
    std::optional<double> total_release_to_insert_ms;
    std::optional<std::string> insertion_method;
    int64_t word_count = 0;

    // A fresh record made now (wall clock), or at the given moment.
    LatencyRecord();
    explicit LatencyRecord(std::chrono::system_clock::time_point createdAt);

    bool operator==(const LatencyRecord&) const = default;

    // (to − from) × 1000 between two uptime readings; 0 when negative or not a number.
    static double milliseconds(double from, double to);

    // Every non-optional field is written; absent optional ones are left out.
    nlohmann::json toJson(DateForm dateForm) const;
    // Requires all nineteen non-optional keys (nlohmann::json::out_of_range names a missing
    // one); the optional ones may be missing or null. Unknown keys are ignored.
    static LatencyRecord fromJson(const nlohmann::json& json, DateForm dateForm);
};

}  // namespace velmar
