/*
 * Keeps dictation figures per local day and derives the week, the speed and the streak from them.
 * Writers and readers meet in the `days` map through `key`, so they must use the same calendar
 * zone or they will look up different days. `add` accumulates local dictations while `merge` takes
 * maxima, and the readers walk back from a local midnight one calendar day at a time.
 */
#include "core/records/usage_summary.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/json/json_decoding.h"
#include "platform/numeric/saturating.h"

namespace velmar {

std::string UsageSummary::key(Date date, const LocalCalendar& calendar) {
    const LocalCalendar::Day day = calendar.dayOf(date);
    char text[32];
    // Zero padding makes the map's text order the date order for four-digit years.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    return text;
}

void UsageSummary::add(int64_t words, double seconds, Date date, const LocalCalendar& calendar) {
    // Checked before the lookup below, which would otherwise create an empty day for a refused
    // dictation.
    if (words <= 0 || !std::isfinite(seconds) || seconds <= 0) return;
    UsageDay& day = days[key(date, calendar)];
    // Counts read from a file may already sit at the limit.
    day.words = platform::saturatingAdd(day.words, words);
    day.seconds = seconds + day.seconds;
    day.sessions = platform::saturatingAdd<int64_t>(day.sessions, 1);
}

void UsageSummary::merge(const std::string& dayKey, int64_t words, double seconds, int64_t sessions) {
    // Zero is accepted here, unlike in `add`; a refused report creates no day.
    if (words < 0 || sessions < 0 || !std::isfinite(seconds) || seconds < 0) return;
    UsageDay& day = days[dayKey];
    day.words = std::max(words, day.words);
    // The argument order matters for a stored NaN: the comparison is false, so std::max returns
    // its first argument, the finite new figure.
    day.seconds = std::max(seconds, day.seconds);
    day.sessions = std::max(sessions, day.sessions);
}

int64_t UsageSummary::totalWords() const {
    int64_t total = 0;
    for (const auto& [key, day] : days) total = platform::saturatingAdd(total, day.words);
    return total;
}

std::vector<UsageSummary::DayUsage> UsageSummary::week(Date date, const LocalCalendar& calendar) const {
    const Date start = calendar.startOfDay(date);
    std::vector<DayUsage> out;
    for (int offset = -6; offset <= 0; ++offset) {
        const std::optional<Date> day = calendar.addingDays(start, offset);
        // A day outside the clock's range is left out, so the result can have fewer than seven
        // entries.
        if (!day) continue;
        auto it = days.find(key(*day, calendar));
        // A day without usage appears with zeros, so the list shows no gaps.
        out.push_back({*day, it == days.end() ? UsageDay{} : it->second});
    }
    return out;
}

std::optional<int64_t> wordsPerMinute(int64_t words, double seconds) {
    // Written as a negation so that NaN is refused too.
    if (!(seconds > 0)) return std::nullopt;
    const double rate = std::round(static_cast<double>(words) / seconds * 60.0);
    // Out of range only for absurd inputs; saturate rather than overflow.
    if (!std::isfinite(rate) || rate >= 0x1p63) return std::numeric_limits<int64_t>::max();
    // -2^63 is itself a valid int64, so only smaller values saturate, while +2^63 is already one
    // too large.
    if (rate < -0x1p63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(rate);
}

// Sums first and divides once, so longer days weigh more: 100 words in 60 s and 100 in 300 s give
// 33, not the mean of 100 and 20.
std::optional<int64_t> UsageSummary::wordsPerMinute(Date date, const LocalCalendar& calendar) const {
    int64_t words = 0;
    double seconds = 0;
    for (const DayUsage& day : week(date, calendar)) {
        seconds += day.usage.seconds;
        words = platform::saturatingAdd(words, day.usage.words);
    }
    // Qualified because the plain name would find this member and not the free function.
    return velmar::wordsPerMinute(words, seconds);
}

int64_t UsageSummary::streak(Date date, const LocalCalendar& calendar) const {
    auto dictatedOn = [&](Date day) {
        auto it = days.find(key(day, calendar));
        // Presence is not enough, as a merged day can have zero sessions.
        return it != days.end() && it->second.sessions > 0;
    };
    Date current = calendar.startOfDay(date);
    // Only the starting day may be empty; after this single step back the first gap ends the
    // count.
    if (!dictatedOn(current)) {
        const std::optional<Date> previous = calendar.addingDays(current, -1);
        if (!previous) return 0;
        current = *previous;
    }
    int64_t count = 0;
    while (dictatedOn(current)) {
        ++count;
        const std::optional<Date> previous = calendar.addingDays(current, -1);
        if (!previous) break;
        current = *previous;
    }
    return count;
}

void to_json(nlohmann::json& j, const UsageDay& day) {
    j = nlohmann::json{{"words", day.words}, {"seconds", day.seconds}, {"sessions", day.sessions}};
}

void from_json(const nlohmann::json& j, UsageDay& day) {
    day.words = platform::requiredValue<int64_t>(j, "words");
    day.seconds = platform::requiredValue<double>(j, "seconds");
    day.sessions = platform::requiredValue<int64_t>(j, "sessions");
}

void to_json(nlohmann::json& j, const UsageSummary& summary) {
    // Starts as an object so that an empty summary is written as {} and not null, which from_json
    // refuses.
    nlohmann::json days = nlohmann::json::object();
    for (const auto& [key, day] : summary.days) days[key] = day;
    j = nlohmann::json{{"days", std::move(days)}};
}

void from_json(const nlohmann::json& j, UsageSummary& summary) {
    const auto days = platform::requiredValue<nlohmann::json>(j, "days");
    if (!days.is_object()) {
        throw nlohmann::json::type_error::create(302, std::string("\"days\" must be an object, but is ") +
                                                          days.type_name(), &j);
    }
    // Decoded aside and moved in at the end, so an exception halfway leaves `summary` as it was.
    UsageSummary decoded;
    for (const auto& [key, value] : days.items()) decoded.days.emplace(key, value.get<UsageDay>());
    summary = std::move(decoded);
}

}  // namespace velmar
