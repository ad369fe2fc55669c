#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>

#include "app/stores/history_entry.h"
#include "core/records/local_calendar.h"
#include "core/records/usage_summary.h"

namespace velmar::insights {

// Dictation is compared with slow keyboard typing at this many words a minute.
inline constexpr double kSlowTypingWPM = 40.0;
// The speed at which the speed card's gauge is full.
inline constexpr double kGaugeCeilingWPM = 180.0;

using Week = std::vector<UsageSummary::DayUsage>;

// What the week's words would take to type slowly, and what dictating them took; typing is
// always the longer.
struct WeekMinutes {
    double typingMinutes = 0;
    double dictationMinutes = 0;
    bool operator==(const WeekMinutes&) const = default;
};

struct TopApplication {
    std::string name;  // never empty
    std::optional<std::string> bundleID;
    int64_t words = 0;
    bool operator==(const TopApplication&) const = default;
};

int64_t weekWords(const Week& week);
double weekSeconds(const Week& week);
// None without words, and none unless typing the words at `slowTypingWPM` is strictly slower
// than dictating them was.
std::optional<WeekMinutes> weekMinutes(const Week& week, double slowTypingWPM = kSlowTypingWPM);

// The non-empty pieces of `text` between runs of Unicode white space.
int64_t countWords(std::string_view text);
// Orders (name, count) pairs by count, largest first; equal counts keep the order they were
// given in, the name never decides.
void topAppsOrder(std::vector<std::pair<std::string, int64_t>>& pairs);

// Words per application name over the whole history (newest first), at most four, most words
// first. Entries without a name are skipped; a name's bundle identifier is the first non-empty
// one met. Equal counts keep the order in which their names were first met, so the list does
// not reshuffle between redraws.
std::vector<TopApplication> topApplications(const std::vector<HistoryEntry>& entries);

// Every figure the dictation tab hands its cards, taken at one moment.
struct DictationFigures {
    Week week;
    int64_t weekWords = 0;
    std::optional<WeekMinutes> weekMinutes;
    std::optional<int64_t> wordsPerMinute;
    int64_t totalWords = 0;
    std::vector<TopApplication> topApplications;
};
DictationFigures dictationFigures(const UsageSummary& summary, const std::vector<HistoryEntry>& history,
                                  UsageSummary::Date now, const LocalCalendar& calendar);

// "7 min", "1 h 5 min": the minutes rounded half away from zero, hours from 60 on.
QString durationText(double minutes);
// "7 min", or only the whole hours from 60 on ("1 h"); never below "0 min".
QString shortDurationText(double minutes);

// The time-saved card.
struct TimeSaved {
    bool hasData = false;
    double savedMinutes = 0;
    // The saved minutes rounded, never negative, and split for the big figure.
    int64_t shownMinutes = 0;
    int64_t figureHours = 0;
    int64_t figureMinutes = 0;
    // The pair's minutes, or 0 without the pair.
    double typingMinutes = 0;
    double dictationMinutes = 0;
    bool showsBars = false;
    double dictationBarFraction = 0;
    // The ring: how far its track and its green arc reach round the circle.
    double ringTrack = 0;
    double ringProgress = 0;
};
TimeSaved timeSaved(int64_t weekWords, const std::optional<WeekMinutes>& minutes);
// Typing is the full bar; dictation its share of it, 0 when typing took no time.
double dictationBarFraction(double typingMinutes, double dictationMinutes);
// How wide a comparison bar fills `available`: at least 4 % of it and never under 8 points.
double filledBarWidth(double available, double fraction);
double ringProgress(bool hasData, double typingMinutes, double dictationMinutes);
QString timeSavedAccessibleLabel(bool hasData, double savedMinutes);

// The speed card.
struct SpeedFigures {
    QString number;  // plain digits, or "—" without a speed
    double gaugeProgress = 0;
    bool hasRatio = false;
    QString headline;
    QString explanation;
    QString weekLine;  // empty: not shown
};
SpeedFigures speedFigures(std::optional<int64_t> wordsPerMinute, const std::optional<WeekMinutes>& minutes,
                          double slowTypingWPM = kSlowTypingWPM, double gaugeCeilingWPM = kGaugeCeilingWPM);
// How much of the full circle's outline the gauge's fill covers: half of the clamped progress.
double gaugeFillTrim(double progress);

}  // namespace velmar::insights
