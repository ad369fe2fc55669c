/*
 * Computes what the receipt and its panel show from values handed in, without keeping state. A
 * period and a moment become a range; the range gives the week key, heading and date text; the key
 * then selects the account's entries for that week. summaryPanel() and shouldEnsureOverview() read
 * the same OverviewState, one to choose the line shown and the other to decide on an automatic
 * start, so a change to one usually concerns the other.
 */
#include "app/insights/weekly_receipt_rules.h"

#include <algorithm>

#include <unicode/calendar.h>
#include <unicode/unistr.h>

#include "app/workspace/rules/dashboard_stats_rules.h"
#include "platform/desktop/pasteboard.h"

namespace velmar::insights {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

}  // namespace

QString periodRaw(ReceiptPeriod period) {
    switch (period) {
        case ReceiptPeriod::thisWeek: return QStringLiteral("thisWeek");
        case ReceiptPeriod::lastWeek: return QStringLiteral("lastWeek");
        case ReceiptPeriod::month: return QStringLiteral("month");
    }
    return {};
}

// Searches through periodRaw(), so the two directions cannot drift apart; the match is exact,
// including case.
std::optional<ReceiptPeriod> periodFromRaw(const QString& raw) {
    for (const ReceiptPeriod period : kReceiptPeriods)
        if (periodRaw(period) == raw) return period;
    return std::nullopt;
}

QString periodLabel(ReceiptPeriod period) {
    switch (period) {
        case ReceiptPeriod::thisWeek: return q("Tento týden");
        case ReceiptPeriod::lastWeek: return q("Minulý týden");
        case ReceiptPeriod::month: return q("30 dní");
    }
    return {};
}

std::string zoneID(const LocalCalendar& calendar) {
    icu::UnicodeString id;
    calendar.timeZone().getID(id);
    std::string text;
    id.toUTF8String(text);
    return text;
}

ReceiptRange receiptRange(ReceiptPeriod period, ReceiptDate now, const LocalCalendar& calendar) {
    const ReceiptDate monday = WeeklyOverview::monday(now, zoneID(calendar));
    switch (period) {
        case ReceiptPeriod::thisWeek: return {monday, now, monday};
        case ReceiptPeriod::lastWeek: {
            // Steps back by calendar days, not by 168 hours. The week before Monday 30 March 2026
            // in Prague has 167 hours because of the clock change; a fixed 168 would land on
            // Sunday 23:00 and give the wrong week key.
            const ReceiptDate start = calendar.addingDays(monday, -7).value_or(monday);
            return {start, monday, start};
        }
        case ReceiptPeriod::month:
            // Counts from midnight, so today comes on top of 30 full days: on 14 January at 10:00
            // the range starts on 15 December at 00:00.
            return {calendar.addingDays(calendar.startOfDay(now), -30).value_or(now), now, std::nullopt};
    }
    return {now, now, std::nullopt};
}

std::optional<std::string> receiptWeekKey(const ReceiptRange& range, const LocalCalendar& calendar) {
    if (!range.weekStart) return std::nullopt;
    return WeeklyOverview::dayString(*range.weekStart, zoneID(calendar));
}

QString receiptHeading(ReceiptPeriod period, ReceiptDate from, const LocalCalendar& calendar) {
    if (period == ReceiptPeriod::month) return q("ÚČTENKA · 30 DNÍ");
    // ISO 8601 weeks: they start on Monday and the first holds at least four days of the year.
    std::unique_ptr<icu::Calendar> iso = calendar.makeIcuCalendar();
    iso->setFirstDayOfWeek(UCAL_MONDAY);
    // The week from 28 December 2026 has only three days in 2027, so it stays week 53; the week
    // from 29 December 2025 has four days in 2026 and is week 1.
    iso->setMinimalDaysInFirstWeek(4);
    UErrorCode status = U_ZERO_ERROR;
    // ICU counts in milliseconds. Its calls do nothing once status holds a failure, so one check
    // after get() covers both.
    iso->setTime(static_cast<UDate>(std::chrono::floor<std::chrono::milliseconds>(from.time_since_epoch()).count()),
                 status);
    const int32_t week = iso->get(UCAL_WEEK_OF_YEAR, status);
    if (U_FAILURE(status)) return q("TÝDENNÍ ÚČTENKA");
    return q("TÝDENNÍ ÚČTENKA · TÝDEN ") + QString::number(week);
}

QString receiptDateRange(ReceiptDate from, ReceiptDate to, const LocalCalendar& calendar) {
    const auto format = [&](ReceiptDate date) {
        const LocalCalendar::Day day = calendar.dayOf(date);
        return QStringLiteral("%1. %2.").arg(day.day).arg(day.month);
    };
    // The end is excluded: a week ending on Monday 12 January at 00:00 must read "11. 1.", so one
    // second is taken off.
    return format(from) + q(" – ") + format(to - std::chrono::seconds(1));
}

QString contextPeriodLabel(ReceiptPeriod period, const QString& dateRange) {
    if (period == ReceiptPeriod::month) return q("posledních 30 dní (") + dateRange + q(")");
    return q("týden ") + dateRange;
}

std::optional<WeekReceipt::Summary> receiptSummary(const std::optional<WeeklyOverview>& overview) {
    if (!overview || !overview->eligible) return std::nullopt;
    WeekReceipt::Summary summary;
    if (overview->workedOn)
        for (const auto& item : *overview->workedOn) {
            if (summary.topics.size() == 3) break;
            summary.topics.push_back(item.topic);
        }
    if (overview->openItems)
        for (const auto& item : *overview->openItems) {
            if (summary.open.size() == 2) break;
            summary.open.push_back(item);
        }
    // A title alone does not make a summary; without topics and open items the paper gets none.
    if (summary.topics.empty() && summary.open.empty()) return std::nullopt;
    summary.title = overview->title;
    return summary;
}

bool shouldAutoPrint(const std::optional<std::string>& weekKey, const std::string& printedWeek) {
    return weekKey && *weekKey != printedWeek;
}

QString thresholdText(int64_t threshold, int64_t words) {
    return q("Souhrn týdne vznikne od ") + workspace::czechInteger(threshold) + q(" slov (teď ") + workspace::czechInteger(words) + q(").");
}

// The first condition that applies wins, so the order of the checks is the rule. A busy week with
// an old error shows writing, and a summary on the paper hides the threshold line.
SummaryPanel summaryPanel(ReceiptPeriod period, const std::optional<std::string>& weekKey, const OverviewState& state,
                          const std::optional<WeeklyOverview>& overview, bool hasSummary) {
    if (period == ReceiptPeriod::month) return {};
    if (state.scope && !*state.scope)
        return {SummaryPanelKind::offer, q(kSummaryOfferText), q(kSummaryOfferButton)};
    if (!weekKey) return {};
    if (state.busyWeeks.contains(*weekKey)) return {SummaryPanelKind::writing, q(kSummaryWritingText), {}};
    if (state.errors.contains(*weekKey))
        return {SummaryPanelKind::failure, q(kSummaryFailureText), q(kSummaryRetryButton)};
    if (hasSummary) return {};
    const auto count = state.counts.find(*weekKey);
    if (count == state.counts.end()) return {};
    // An overview can set its own limit: with needed at 12000, a week of 9000 words still shows
    // the threshold line, although it is over the default.
    const int64_t threshold = overview && overview->needed ? *overview->needed : kOverviewWordsDefault;
    if (count->second.words < threshold)
        return {SummaryPanelKind::threshold, thresholdText(threshold, count->second.words), {}};
    return {};
}

// Any stored overview stops the start, an ineligible one too, and so does a stored error, which
// leaves the next attempt to retrySummary().
bool shouldEnsureOverview(const std::optional<std::string>& weekKey, const OverviewState& state) {
    if (!state.scope || !*state.scope || **state.scope != "all") return false;
    if (!weekKey) return false;
    if (state.overviews.contains(*weekKey)) return false;
    if (state.busyWeeks.contains(*weekKey)) return false;
    if (state.errors.contains(*weekKey)) return false;
    const auto count = state.counts.find(*weekKey);
    if (count == state.counts.end()) return false;
    return count->second.words >= kOverviewWordsDefault;
}

bool pasteboardHoldsText(platform::Pasteboard& pasteboard, std::string_view text) {
    if (pasteboard.itemCount() == 0) return false;
    for (const std::string& type : pasteboard.types(0)) {
        if (!type.starts_with("text/plain")) continue;
        const auto data = pasteboard.data(0, type);
        // This form of std::equal also compares lengths, so a prefix does not pass. The cast
        // matters where char is signed: the first UTF-8 byte of "ý" is 0xC3, which is 195 as a
        // byte but -61 as a signed char.
        if (data && std::equal(data->begin(), data->end(), text.begin(), text.end(),
                               [](std::uint8_t byte, char c) { return byte == static_cast<unsigned char>(c); }))
            return true;
    }
    return false;
}

}  // namespace velmar::insights
