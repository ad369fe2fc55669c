/*
 * Finds the Monday-based week that holds a moment, writes its key and label, and converts the
 * overview types to and from JSON. The date functions share no state: each builds a calendar for
 * the given zone and does its arithmetic there, so a Monday from one can be passed to dayString or
 * rangeLabel with the same zone. Decoding throws on bad input before it touches the target, and
 * encoding leaves absent values out.
 */
#include "core/account/weekly_overview.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/account/supabase_account_client.h"
#include "platform/json/json_date.h"
#include "platform/json/json_decoding.h"
#include "platform/text/gregorian_calendar.h"

namespace velmar {
namespace {

using Json = nlohmann::json;
using platform::requiredValue;
using platform::strictOptionalValue;

// An empty optional leaves the key out instead of writing null. A value that is present but empty
// or false is still written, so an openItems list without entries becomes [].
template <class T>
void putIfPresent(Json& json, const char* key, const std::optional<T>& value) {
    if (value) json[key] = *value;
}

// "2025-03-03T09:15:30.250Z": the service's parser reads it back to the millisecond.
std::string utcWithMilliseconds(WeeklyOverview::Date date) {
    // floor, not a truncating cast, keeps the rest between 0 and 999 ms before 1970 too: −0.25 s
    // gives −1 s and 750 ms, where truncation would give 0 s and −250 ms.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date - seconds).count();
    std::string text = platform::iso8601String(seconds);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
    // Goes in before the last character, which relies on the text ending in a single "Z":
    // "05:00:00Z" with 250 ms becomes "05:00:00.250Z".
    text.insert(text.size() - 1, fraction);
    return text;
}

// Days and months in the digits 0 to 9, whatever the device's locale.
std::string twoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

}  // namespace

WeeklyOverview::Date WeeklyOverview::monday(Date date, std::string_view timeZone) {
    platform::GregorianCalendar calendar(timeZone);
    // If the calendar gives no week start, the day of `date` itself is used, so the caller gets a
    // date in every case.
    const Date start = calendar.startOfWeek(date).value_or(date);
    return calendar.startOfDay(start).value_or(start);
}

std::vector<WeeklyOverview::Date> WeeklyOverview::mondays(int count, Date date, std::string_view timeZone) {
    platform::GregorianCalendar calendar(timeZone);
    const Date start = calendar.startOfWeek(date).value_or(date);
    // A count of 0 or −5 becomes 1. This also keeps the cast below from turning a negative count
    // into a huge reservation.
    const int n = count < 1 ? 1 : count;
    std::vector<Date> result;
    result.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Calendar weeks, not blocks of 168 hours, keep every result at local midnight when the
        // clocks change. Each step counts from `start`, so a week the calendar cannot give is left
        // out without shifting the others.
        if (const auto week = calendar.addingWeeks(start, -i)) result.push_back(*week);
    }
    return result;
}

std::string WeeklyOverview::dayString(Date date, std::string_view timeZone) {
    // The zone decides the day: 2 March 2025 23:00 UTC is already 3 March in Prague.
    const auto day = platform::GregorianCalendar(timeZone).day(date);
    char year[16];
    std::snprintf(year, sizeof year, "%04d", day.year);
    return std::string(year) + "-" + twoDigits(day.month) + "-" + twoDigits(day.day);
}

std::string WeeklyOverview::rangeLabel(Date monday, std::string_view timeZone) {
    platform::GregorianCalendar calendar(timeZone);
    // Sunday is six calendar days on. Without a result the range shrinks to the Monday alone.
    const Date end = calendar.addingDays(monday, 6).value_or(monday);
    const auto first = calendar.day(monday);
    const auto last = calendar.day(end);
    const std::string endText = std::to_string(last.day) + ". " + std::to_string(last.month) + ".";
    // Within one month the month is written once, after the last day. Otherwise both ends carry
    // it: 29 December to 4 January gives "29. 12.–4. 1.".
    if (first.year == last.year && first.month == last.month) {
        return std::to_string(first.day) + ".\u2013" + endText;
    }
    return std::to_string(first.day) + ". " + std::to_string(first.month) + ".\u2013" + endText;
}

void from_json(const Json& json, OverviewFinding& value) {
    // Both values are read before the assignment, so a throw leaves `value` as it was.
    value = {requiredValue<std::string>(json, "label"), requiredValue<std::string>(json, "text")};
}

void to_json(Json& json, const OverviewFinding& value) {
    // A braced list whose entries are all pairs starting with a string becomes a JSON object, not
    // an array.
    json = {{"label", value.label}, {"text", value.text}};
}

void from_json(const Json& json, OverviewTopic& value) {
    value = {requiredValue<std::string>(json, "topic"), requiredValue<std::string>(json, "detail")};
}

void to_json(Json& json, const OverviewTopic& value) {
    json = {{"topic", value.topic}, {"detail", value.detail}};
}

void from_json(const Json& json, OverviewStep& value) {
    // The order must follow the struct's declaration. All three are strings, so a swap would
    // compile unnoticed.
    value = {requiredValue<std::string>(json, "id"), requiredValue<std::string>(json, "text"),
             requiredValue<std::string>(json, "state")};
}

void to_json(Json& json, const OverviewStep& value) {
    json = {{"id", value.id}, {"text", value.text}, {"state", value.state}};
}

void from_json(const Json& json, WeeklyOverview& value) {
    // Decoding fills a fresh object that is moved out at the end. A throw halfway leaves the
    // caller's overview unchanged, and no old field survives when its key is absent.
    WeeklyOverview read;
    read.eligible = requiredValue<bool>(json, "eligible");
    read.status = strictOptionalValue<std::string>(json, "status");
    read.weekStart = strictOptionalValue<std::string>(json, "weekStart");
    read.title = strictOptionalValue<std::string>(json, "title");
    read.summary = strictOptionalValue<std::string>(json, "summary");
    read.summaryEdited = strictOptionalValue<bool>(json, "summaryEdited");
    read.findings = strictOptionalValue<std::vector<OverviewFinding>>(json, "findings");
    read.workedOn = strictOptionalValue<std::vector<OverviewTopic>>(json, "workedOn");
    read.succeeded = strictOptionalValue<std::vector<std::string>>(json, "succeeded");
    read.openItems = strictOptionalValue<std::vector<std::string>>(json, "openItems");
    read.nextSteps = strictOptionalValue<std::vector<OverviewStep>>(json, "nextSteps");
    read.quote = strictOptionalValue<std::string>(json, "quote");
    read.wordsUsed = strictOptionalValue<std::int64_t>(json, "wordsUsed");
    read.entriesUsed = strictOptionalValue<std::int64_t>(json, "entriesUsed");
    read.entriesTotal = strictOptionalValue<std::int64_t>(json, "entriesTotal");
    read.keySource = strictOptionalValue<std::string>(json, "keySource");
    // The date arrives as text and needs the service's own parser, so null and a missing key are
    // sorted out here by hand.
    if (const auto generatedAt = json.find("generatedAt"); generatedAt != json.end() && !generatedAt->is_null()) {
        read.generatedAt = SupabaseAccountClient::parseServiceDate(*generatedAt);
    }
    read.stale = strictOptionalValue<bool>(json, "stale");
    read.words = strictOptionalValue<std::int64_t>(json, "words");
    read.needed = strictOptionalValue<std::int64_t>(json, "needed");
    value = std::move(read);
}

void to_json(Json& json, const WeeklyOverview& value) {
    json = Json::object();
    json["eligible"] = value.eligible;
    putIfPresent(json, "status", value.status);
    putIfPresent(json, "weekStart", value.weekStart);
    putIfPresent(json, "title", value.title);
    putIfPresent(json, "summary", value.summary);
    putIfPresent(json, "summaryEdited", value.summaryEdited);
    putIfPresent(json, "findings", value.findings);
    putIfPresent(json, "workedOn", value.workedOn);
    putIfPresent(json, "succeeded", value.succeeded);
    putIfPresent(json, "openItems", value.openItems);
    putIfPresent(json, "nextSteps", value.nextSteps);
    putIfPresent(json, "quote", value.quote);
    putIfPresent(json, "wordsUsed", value.wordsUsed);
    putIfPresent(json, "entriesUsed", value.entriesUsed);
    putIfPresent(json, "entriesTotal", value.entriesTotal);
    putIfPresent(json, "keySource", value.keySource);
    // A time point has to become text first, so this key cannot go through putIfPresent.
    if (value.generatedAt) json["generatedAt"] = utcWithMilliseconds(*value.generatedAt);
    putIfPresent(json, "stale", value.stale);
    putIfPresent(json, "words", value.words);
    putIfPresent(json, "needed", value.needed);
}

void from_json(const Json& json, WeekWordCount& value) {
    // Words come before entries, as declared. Both are 64-bit integers, so the compiler would not
    // notice an exchange.
    value = {requiredValue<std::string>(json, "week_start"), requiredValue<std::int64_t>(json, "words"),
             requiredValue<std::int64_t>(json, "entries")};
}

void to_json(Json& json, const WeekWordCount& value) {
    json = {{"week_start", value.weekStart}, {"words", value.words}, {"entries", value.entries}};
}

}  // namespace velmar
