#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <QString>

#include "core/account/weekly_overview.h"
#include "core/records/local_calendar.h"
#include "core/records/week_receipt.h"

namespace platform {
class Pasteboard;
}

// The weekly receipt tab and its summary panel: the period's range and texts, the summary that
// goes on the paper and the one line the panel shows. Pure functions; the calendar is handed in.
namespace velmar::insights {

using ReceiptDate = std::chrono::system_clock::time_point;

enum class ReceiptPeriod { thisWeek, lastWeek, month };
inline constexpr std::array<ReceiptPeriod, 3> kReceiptPeriods{ReceiptPeriod::thisWeek, ReceiptPeriod::lastWeek,
                                                             ReceiptPeriod::month};

QString periodRaw(ReceiptPeriod period);
std::optional<ReceiptPeriod> periodFromRaw(const QString& raw);
// "Tento týden", "Minulý týden", "30 dní".
QString periodLabel(ReceiptPeriod period);

struct ReceiptRange {
    ReceiptDate from;  // included
    ReceiptDate to;    // excluded
    std::optional<ReceiptDate> weekStart;  // the week's Monday; none for the 30 days
    bool operator==(const ReceiptRange&) const = default;
};

// The IANA identifier of the calendar's zone, as the week functions take it.
std::string zoneID(const LocalCalendar& calendar);

ReceiptRange receiptRange(ReceiptPeriod period, ReceiptDate now, const LocalCalendar& calendar);
// The Monday as "yyyy-MM-dd"; none without a week.
std::optional<std::string> receiptWeekKey(const ReceiptRange& range, const LocalCalendar& calendar);
// "ÚČTENKA · 30 DNÍ", or "TÝDENNÍ ÚČTENKA · TÝDEN " and the ISO 8601 week of `from`.
QString receiptHeading(ReceiptPeriod period, ReceiptDate from, const LocalCalendar& calendar);
// "d. M. – d. M." of `from` and the period's last second.
QString receiptDateRange(ReceiptDate from, ReceiptDate to, const LocalCalendar& calendar);
// The label the work context names the period by.
QString contextPeriodLabel(ReceiptPeriod period, const QString& dateRange);

// The paper's summary: three topics and two open items at most, from an eligible overview
// that has any of them.
std::optional<WeekReceipt::Summary> receiptSummary(const std::optional<WeeklyOverview>& overview);

// The first showing in a week that was not printed yet prints with motion.
bool shouldAutoPrint(const std::optional<std::string>& weekKey, const std::string& printedWeek);

// The account controller's weekly-overview state as the panel reads it.
struct OverviewState {
    std::optional<std::optional<std::string>> scope;
    bool scopeBusy = false;
    std::map<std::string, WeeklyOverview> overviews;
    std::set<std::string> busyWeeks;
    std::map<std::string, std::string> errors;
    std::map<std::string, WeekWordCount> counts;
};

// The words a week needs when its overview does not say; also the automatic start's threshold.
inline constexpr int64_t kOverviewWordsDefault = 8000;

enum class SummaryPanelKind { none, offer, writing, failure, threshold };

struct SummaryPanel {
    SummaryPanelKind kind = SummaryPanelKind::none;
    QString text;         // the line shown; empty for none
    QString buttonTitle;  // empty: no button
    bool operator==(const SummaryPanel&) const = default;
};

inline constexpr const char* kSummaryOfferText =
    "Souhrn týdne: AI projde texty týdne a napíše na účtenku tři body. Texty týdne se kvůli tomu odešlou AI; "
    "vypnout ho můžete v Nastavení › Soukromí.";
inline constexpr const char* kSummaryOfferButton = "Zapnout souhrn týdne";
inline constexpr const char* kSummaryWritingText = "Píšu souhrn týdne…";
inline constexpr const char* kSummaryFailureText = "Souhrn týdne se teď nepodařilo připravit.";
inline constexpr const char* kSummaryRetryButton = "Zkusit znovu";

SummaryPanel summaryPanel(ReceiptPeriod period, const std::optional<std::string>& weekKey, const OverviewState& state,
                          const std::optional<WeeklyOverview>& overview, bool hasSummary);
// "Souhrn týdne vznikne od 8 000 slov (teď 7 999)." with the Czech grouping.
QString thresholdText(int64_t threshold, int64_t words);
// Whether the week's summary should be asked for without the user.
bool shouldEnsureOverview(const std::optional<std::string>& weekKey, const OverviewState& state);

// Whether the pasteboard's first item holds exactly `text` as plain text.
bool pasteboardHoldsText(platform::Pasteboard& pasteboard, std::string_view text);

}  // namespace velmar::insights
