/*
 * Computes the dictation figures from usage and history, and derives from them what the time-saved
 * and speed cards show. dictationFigures gathers a week, its words and minutes, the speed and the
 * leading applications for one moment; timeSaved and speedFigures later turn such values into
 * numbers, fractions and Czech texts. The functions share no mutable state and depend only on
 * their arguments. Missing data is an empty optional, which the card functions replace with zeros
 * or waiting texts.
 */
#include "app/insights/dictation_insights_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "platform/numeric/saturating.h"

namespace velmar::insights {
namespace {

// Half away from zero, as a whole number; what is not a finite number counts as 0 and the
// absurdly large saturate, so the conversion is always defined.
int64_t roundedWhole(double value) {
    if (!std::isfinite(value)) return 0;
    const double rounded = std::round(value);
    // 2^63 is one above the largest int64_t and exact as a double, hence >= here. The lower bound
    // -2^63 is itself representable, hence the strict < below.
    if (rounded >= 0x1p63) return std::numeric_limits<int64_t>::max();
    if (rounded < -0x1p63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(rounded);
}

QString digits(int64_t value) { return QString::number(static_cast<qlonglong>(value)); }

// One digit after a point, as printf's "%.1f" writes it in the C locale, whatever the process's.
QString oneDecimal(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    // A value whose text does not fit the 64 characters is written as 0.0.
    if (result.ec != std::errc()) return QStringLiteral("0.0");
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

}  // namespace

int64_t weekWords(const Week& week) {
    int64_t words = 0;
    // Added through saturatingAdd because overflow of a signed sum is undefined in C++.
    for (const auto& day : week) words = platform::saturatingAdd(words, day.usage.words);
    return words;
}

double weekSeconds(const Week& week) {
    double seconds = 0;
    for (const auto& day : week) seconds += day.usage.seconds;
    return seconds;
}

// For example, 400 words at 40 a minute make 10 typing minutes; 180 dictated seconds make 3,
// giving the pair {10, 3}. Had dictation taken 600 seconds, 10 > 10 fails and there is no pair.
std::optional<WeekMinutes> weekMinutes(const Week& week, double slowTypingWPM) {
    const int64_t words = weekWords(week);
    if (words <= 0) return std::nullopt;
    const double typing = static_cast<double>(words) / slowTypingWPM;
    const double dictation = weekSeconds(week) / 60.0;
    // A comparison with not-a-number is false too, which leaves the pair out.
    if (!(typing > dictation)) return std::nullopt;
    return WeekMinutes{typing, dictation};
}

int64_t countWords(std::string_view text) {
    // Invalid UTF-8 decodes to replacement characters, which are not white space and so count as
    // part of a word.
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    int64_t words = 0;
    bool inWord = false;
    // Every white-space code point lies in the basic plane, so UTF-16 units suffice.
    for (const QChar c : string) {
        if (c.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            // A word is counted at its first character, so runs of spaces and spaces at either end
            // add nothing: " a  bc " gives 2.
            inWord = true;
            ++words;
        }
    }
    return words;
}

std::vector<TopApplication> topApplications(const std::vector<HistoryEntry>& entries) {
    std::vector<TopApplication> applications;
    // Maps a name to its position in applications. Positions stay valid when the vector grows,
    // where pointers or references would not.
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& entry : entries) {
        if (!entry.applicationName || entry.applicationName->empty()) continue;
        const std::string& name = *entry.applicationName;
        // applications.size() is the slot a new name is about to take, so the push_back must
        // follow at once; for a known name try_emplace leaves the stored position alone.
        auto [it, added] = index.try_emplace(name, applications.size());
        if (added) applications.push_back(TopApplication{name, std::nullopt, 0});
        TopApplication& application = applications[it->second];
        application.words = platform::saturatingAdd(application.words, countWords(entry.text));
        if (!application.bundleID && entry.applicationBundleID && !entry.applicationBundleID->empty())
            application.bundleID = entry.applicationBundleID;
    }
    std::vector<std::pair<std::string, int64_t>> pairs;
    pairs.reserve(applications.size());
    for (const auto& application : applications) pairs.emplace_back(application.name, application.words);
    // Relies on the sort being stable: pairs were built in the order the names were first met, and
    // that order settles ties.
    topAppsOrder(pairs);
    std::vector<TopApplication> ordered;
    for (const auto& [name, words] : pairs) {
        if (ordered.size() == 4) break;
        // Each name occurs once in pairs, so no element is moved from twice; the lookup uses the
        // copy of the name held in pairs, which the move leaves intact.
        ordered.push_back(std::move(applications[index.at(name)]));
    }
    return ordered;
}

void topAppsOrder(std::vector<std::pair<std::string, int64_t>>& pairs) {
    // The comparison must stay strict: with >= two equal counts would each precede the other,
    // which the sort does not allow.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
}

DictationFigures dictationFigures(const UsageSummary& summary, const std::vector<HistoryEntry>& history,
                                  UsageSummary::Date now, const LocalCalendar& calendar) {
    DictationFigures figures;
    // The week and the speed below get the same now and calendar, and the week's words and minutes
    // come from this one week, so the figures agree with each other.
    figures.week = summary.week(now, calendar);
    figures.weekWords = weekWords(figures.week);
    figures.weekMinutes = weekMinutes(figures.week);
    figures.wordsPerMinute = summary.wordsPerMinute(now, calendar);
    figures.totalWords = summary.totalWords();
    figures.topApplications = topApplications(history);
    return figures;
}

QString durationText(double minutes) {
    // Rounding comes before the split into hours, so 59.5 becomes 60 and reads "1 h 0 min", never
    // "60 min".
    const int64_t whole = roundedWhole(minutes);
    if (whole >= 60)
        return digits(whole / 60) + QStringLiteral(" h ") + digits(whole % 60) + QStringLiteral(" min");
    return digits(whole) + QStringLiteral(" min");
}

QString shortDurationText(double minutes) {
    const int64_t whole = std::max<int64_t>(roundedWhole(minutes), 0);
    // The rest is dropped, not rounded: 119 minutes read "1 h" and 120 read "2 h".
    if (whole >= 60) return digits(whole / 60) + QStringLiteral(" h");
    return digits(whole) + QStringLiteral(" min");
}

double dictationBarFraction(double typingMinutes, double dictationMinutes) {
    // Written as a negation so that not-a-number also returns 0, and the division never meets a
    // zero.
    if (!(typingMinutes > 0)) return 0;
    return std::min(dictationMinutes / typingMinutes, 1.0);
}

double filledBarWidth(double available, double fraction) {
    // With 300 available, a fraction of 0.01 is lifted to 0.04 and fills 12; with 100 available
    // that gives 4, and the minimum below makes it 8.
    const double share = fraction < 1 ? std::max(fraction, 0.04) : 1.0;
    return std::max(available * share, 8.0);
}

double ringProgress(bool hasData, double typingMinutes, double dictationMinutes) {
    if (!hasData) return 0.05;
    if (!(typingMinutes > 0)) return 0;
    // Held between 0.05 and 0.88, so {10, 3} gives 0.3 and a share of 0.95 stops at 0.88. Data
    // without a pair has 0 typing minutes and returned 0 above.
    return std::max(std::min(dictationMinutes / typingMinutes, 0.88), 0.05);
}

TimeSaved timeSaved(int64_t weekWords, const std::optional<WeekMinutes>& minutes) {
    TimeSaved card;
    card.hasData = weekWords > 0;
    if (minutes) {
        const double difference = minutes->typingMinutes - minutes->dictationMinutes;
        card.savedMinutes = difference > 0 ? difference : 0;
        card.typingMinutes = minutes->typingMinutes;
        card.dictationMinutes = minutes->dictationMinutes;
    }
    // Hours and minutes are both split from this rounded value: 65.4 saved minutes give 65, shown
    // as 1 and 5.
    card.shownMinutes = std::max<int64_t>(roundedWhole(card.savedMinutes), 0);
    card.figureHours = card.shownMinutes / 60;
    card.figureMinutes = card.shownMinutes % 60;
    card.showsBars = minutes.has_value();
    card.dictationBarFraction = dictationBarFraction(card.typingMinutes, card.dictationMinutes);
    card.ringTrack = card.hasData ? 0.82 : 0.18;
    card.ringProgress = ringProgress(card.hasData, card.typingMinutes, card.dictationMinutes);
    return card;
}

QString timeSavedAccessibleLabel(bool hasData, double savedMinutes) {
    if (!hasData) return QStringLiteral("Ušetřený čas zatím čeká na data");
    return QStringLiteral("Ušetřený čas ") + shortDurationText(savedMinutes);
}

SpeedFigures speedFigures(std::optional<int64_t> wordsPerMinute, const std::optional<WeekMinutes>& minutes,
                          double slowTypingWPM, double gaugeCeilingWPM) {
    SpeedFigures speed;
    speed.number = wordsPerMinute ? digits(*wordsPerMinute) : QStringLiteral("—");
    // Not clamped here: 200 words a minute against 180 give about 1.11, which gaugeFillTrim limits
    // when drawing.
    speed.gaugeProgress = static_cast<double>(wordsPerMinute.value_or(0)) / gaugeCeilingWPM;
    // A speed of 0 still shows "0" as its number but takes the waiting texts, since a ratio of 0
    // would say nothing.
    speed.hasRatio = wordsPerMinute && *wordsPerMinute > 0;
    if (speed.hasRatio) {
        // 120 words a minute against 40 give 3, written "≈ 3.0× rychlejší".
        const double ratio = static_cast<double>(*wordsPerMinute) / slowTypingWPM;
        speed.headline = QStringLiteral("≈ ") + oneDecimal(ratio) + QStringLiteral("× rychlejší");
        speed.explanation = QStringLiteral("než psaní rychlostí 40 slov za minutu.");
    } else {
        speed.headline = QStringLiteral("První diktát ukáže tempo.");
        speed.explanation = QStringLiteral("Po pár větách uvidíte, jak rychle mluvíte oproti psaní.");
    }
    if (minutes && minutes->dictationMinutes > 0)
        speed.weekLine = QStringLiteral("Diktování tento týden zabralo ") + durationText(minutes->dictationMinutes) +
                         QStringLiteral(".");
    return speed;
}

double gaugeFillTrim(double progress) {
    if (!(progress > 0)) return 0;
    // Progress of 120/180 covers a third of the outline; anything from 1 up covers exactly half.
    return 0.5 * std::min(progress, 1.0);
}

}  // namespace velmar::insights
