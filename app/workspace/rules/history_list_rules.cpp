/*
 * Filters the dictation history, cuts it to the visible count, groups it by local day and writes
 * the Czech titles and times. The counts from HistoryPaging refer to the filtered list, so
 * filtering comes before paging and daySections. Use one zone for daySections and dayTitle, or a
 * section may be titled with a neighbouring day. Qt does the day arithmetic, ICU the wording.
 */
#include "app/workspace/rules/history_list_rules.h"

#include <algorithm>
#include <map>
#include <memory>

#include <QDateTime>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "platform/text/text.h"

namespace velmar::workspace {

namespace {

using Time = std::chrono::system_clock::time_point;

QDateTime toQt(Time time, const QTimeZone& zone) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, zone);
}

Time fromQt(const QDateTime& time) { return Time(std::chrono::milliseconds(time.toMSecsSinceEpoch())); }

// A Czech pattern from a field skeleton, written in `zone`.
std::string formatCzech(const char* skeleton, Time time, const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale czech("cs", "CZ");
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(czech, status));
    // Checked right away because the generator is dereferenced next. The later calls can share one
    // check, since ICU functions do nothing once the status holds a failure.
    if (U_FAILURE(status)) return {};
    // The skeleton only names the fields; the locale decides their order, the punctuation and, for
    // "j", the hour format.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    icu::SimpleDateFormat format(pattern, czech, status);
    if (U_FAILURE(status)) return {};
    // Without this the formatter would use ICU's default zone and could print another day or hour.
    format.setTimeZone(zone);
    icu::UnicodeString out;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    format.format(static_cast<UDate>(ms), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

// The caller owns the zone that ICU creates. For an id it does not know, ICU returns a zone that
// behaves like GMT, not null.
std::unique_ptr<icu::TimeZone> icuZone(const QTimeZone& zone) {
    const QByteArray id = zone.id();
    return std::unique_ptr<icu::TimeZone>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(id.constData(), id.size()))));
}

}  // namespace

bool historyTextMatches(std::string_view text, std::string_view search) {
    if (search.empty()) return true;
    return platform::text::foldedCzech(text).find(platform::text::foldedCzech(search)) != std::string::npos;
}

std::vector<HistoryEntry> filteredHistory(const std::vector<HistoryEntry>& entries, std::string_view search) {
    std::vector<HistoryEntry> out;
    for (const HistoryEntry& entry : entries)
        if (historyTextMatches(entry.text, search)) out.push_back(entry);
    return out;
}

Time startOfDay(Time time, const QTimeZone& zone) {
    // Asking Qt for the start of the day, not for 00:00, also works on days when a clock change
    // skips midnight.
    return fromQt(toQt(time, zone).date().startOfDay(zone));
}

std::vector<HistoryDaySection> daySections(const std::vector<HistoryEntry>& filtered, std::size_t visibleCount,
                                           const QTimeZone& zone) {
    std::map<Time, std::vector<HistoryEntry>, std::greater<>> days;
    // The cut comes before the grouping, so the last section may hold only part of its day until
    // more is loaded.
    const std::size_t shown = std::min(visibleCount, filtered.size());
    for (std::size_t i = 0; i < shown; ++i) days[startOfDay(filtered[i].createdAt, zone)].push_back(filtered[i]);
    std::vector<HistoryDaySection> sections;
    for (auto& [day, entries] : days) {
        // The stable sort keeps entries with equal times in their filtered order.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const HistoryEntry& a, const HistoryEntry& b) { return a.createdAt > b.createdAt; });
        sections.push_back({day, std::move(entries)});
    }
    return sections;
}

std::string dayTitle(Time day, Time now, const QTimeZone& zone) {
    const QDate date = toQt(day, zone).date();
    const QDate today = toQt(now, zone).date();
    if (date == today) return "DNES";
    // Calendar dates are compared, not elapsed hours: at 00:01 an entry from 23:59 is already
    // "VČERA".
    if (date == today.addDays(-1)) return "VČERA";
    const std::string text = formatCzech("dMMMMy", day, *icuZone(zone));
    icu::UnicodeString upper = icu::UnicodeString::fromUTF8(text);
    // ICU upper-cases accented letters, such as those in "září", that a byte-wise conversion of
    // UTF-8 would miss.
    upper.toUpper(icu::Locale("cs", "CZ"));
    std::string out;
    upper.toUTF8String(out);
    return out;
}

std::string timeOfDayText(Time time, const QTimeZone& zone) { return formatCzech("jm", time, *icuZone(zone)); }

std::size_t HistoryPaging::reset(std::size_t matching) { return std::min(matching, pageSize); }

std::size_t HistoryPaging::clamp(std::size_t visible, std::size_t matching) {
    // With 48 visible and 30 matching it gives 30; with 10 visible and 100 matching it grows to a
    // full page of 24.
    return std::min(matching, std::max(visible, pageSize));
}

std::size_t HistoryPaging::loadMore(std::size_t visible, std::size_t matching) {
    return std::min(matching, visible + pageSize);
}

bool HistoryPaging::loadsMoreOnAppear(std::size_t visible, const std::vector<HistoryEntry>& filtered,
                                      const platform::Uuid& appeared) {
    // Also guards the index below: visible − 1 would wrap around at 0 and run past the end when
    // visible exceeds the list.
    if (visible >= filtered.size() || visible == 0) return false;
    return filtered[visible - 1].id == appeared;
}

}  // namespace velmar::workspace
