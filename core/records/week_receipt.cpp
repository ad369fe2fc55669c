/*
 * Builds a Czech text about a period of dictation: a request to sum it up, the figures, an
 * optional summary and the dictations grouped by local day. `stats` totals the usage days and
 * ranks applications from the entries; `context` renders those figures through `header` and then
 * adds the day blocks, dropping the oldest ones when the text grows past the limit. Days and times
 * follow the calendar passed in, so both calls should get the same one.
 */
#include "core/records/week_receipt.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include "core/text/czech_plural.h"
#include "platform/text/text.h"

namespace velmar::WeekReceipt {

namespace {

const icu::Locale& czech() {
    static const icu::Locale locale("cs_CZ");
    return locale;
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Whole numbers with the Czech digit grouping.
std::string formatted(int64_t value) {
    UErrorCode status = U_ZERO_ERROR;
    // Built once, on the first call, and reused; formatting does not change it.
    static const icu::number::LocalizedNumberFormatter formatter =
        icu::number::NumberFormatter::withLocale(czech()).precision(icu::number::Precision::integer());
    icu::UnicodeString text = formatter.formatInt(value, status).toString(status);
    // Falls back to plain digits without grouping, so a number still appears.
    if (U_FAILURE(status)) return std::to_string(value);
    return toUtf8(text);
}

// Formats instants with a Czech pattern in the zone of the given calendar.
class DateFormat {
public:
    DateFormat(const char* pattern, const LocalCalendar& calendar) {
        UErrorCode status = U_ZERO_ERROR;
        format_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), czech(), status);
        if (U_FAILURE(status)) throw std::runtime_error("cannot create a Czech date format");
        // The format takes ownership, hence release(). Without this step it would print times in
        // ICU's default zone and not the caller's.
        format_->adoptCalendar(calendar.makeIcuCalendar().release());
    }

    icu::UnicodeString operator()(Date date) const {
        icu::UnicodeString text;
        // Rounds down as LocalCalendar does, so an instant just before midnight is not printed
        // under the next day.
        const auto millis = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
        format_->format(static_cast<UDate>(millis), text);
        return text;
    }

private:
    std::unique_ptr<icu::SimpleDateFormat> format_;
};

// The end is excluded, so an entry on the border of two adjoining periods belongs only to the
// later one.
bool inPeriod(Date date, Date start, Date end) { return date >= start && date < end; }

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// Counts what a reader sees as characters, so a letter followed by a combining accent is one, not
// two.
int64_t characters(std::string_view text) { return static_cast<int64_t>(platform::text::graphemeCount(text)); }

std::string header(const std::string& periodLabel, const Stats& stats, const std::optional<Summary>& summary) {
    std::vector<std::string> lines;
    lines.push_back("Toto je můj pracovní přehled za " + periodLabel + ", nadiktovaný v aplikaci Velmar.");
    lines.push_back("Shrň, na čem jsem pracoval, co je hotové, co zůstalo otevřené, a navrhni další kroky.");
    lines.push_back("");
    lines.push_back("## Čísla");
    std::string words = "- Nadiktováno: " + formatted(stats.words) + " " +
                        std::string(czechPlural(stats.words, "slovo", "slova", "slov"));
    // The speed is left out when there are no measured seconds.
    if (auto wpm = stats.wordsPerMinute()) words += " (tempo " + std::to_string(*wpm) + " slov/min)";
    lines.push_back(std::move(words));
    lines.push_back("- Ušetřeno oproti psaní: " + duration(stats.savedMinutes()));
    if (!stats.topApps.empty()) {
        std::vector<std::string> apps;
        for (const App& app : stats.topApps) apps.push_back(app.name + " " + formatted(app.words));
        lines.push_back("- Nejvíc: " + joined(apps, " · ") + " slov");
    }
    // A summary with only a title adds nothing; it takes at least one topic or open point to get
    // the section.
    if (summary && (!summary->topics.empty() || !summary->open.empty())) {
        lines.push_back("");
        lines.push_back("## Souhrn (AI)");
        if (summary->title && !summary->title->empty()) lines.push_back(*summary->title);
        for (const std::string& topic : summary->topics) lines.push_back("- " + topic);
        if (!summary->open.empty()) lines.push_back("- Otevřené: " + joined(summary->open, "; "));
    }
    return joined(lines, "\n");
}

}  // namespace

std::optional<int64_t> Stats::wordsPerMinute() const { return velmar::wordsPerMinute(words, seconds); }

double Stats::savedMinutes() const {
    // Minutes of typing less minutes of speaking. If typingWPM were 40, 1000 words spoken in 300 s
    // would save 25 - 5 = 20 minutes.
    const double saved = static_cast<double>(words) / typingWPM - seconds / 60.0;
    return saved > 0 ? saved : 0;  // also for not-a-number
}

Stats stats(const std::map<std::string, UsageDay>& usageDays, const std::vector<Entry>& entries, Date periodStart,
            Date periodEnd, const LocalCalendar& calendar) {
    Stats out;
    // Walks whole local days, so a period that starts or ends in the middle of a day still counts
    // that day's full usage, while the entries below are cut at the exact instants. The loop also
    // ends if the next day is out of range.
    for (std::optional<Date> day = calendar.startOfDay(periodStart); day && *day < periodEnd;
         day = calendar.addingDays(*day, 1)) {
        if (auto it = usageDays.find(UsageSummary::key(*day, calendar)); it != usageDays.end()) {
            out.words += it->second.words;
            out.seconds += it->second.seconds;
        }
    }

    // Keyed by the composed form, so canonically equivalent spellings are one application; the
    // first spelling seen is the one shown.
    struct Total {
        std::string name;
        int64_t words = 0;
    };
    std::map<std::string, Total> totals;
    for (const Entry& entry : entries) {
        // An entry without an application is left out of the ranking only; the totals above come
        // from the usage days.
        if (!inPeriod(entry.date, periodStart, periodEnd) || !entry.app) continue;
        std::string name = platform::text::trimmingWhitespace(*entry.app);
        if (name.empty()) continue;
        Total& total = totals[platform::text::normalizedNFC(name)];
        if (total.name.empty()) total.name = std::move(name);
        // Counted afresh from the text, so the applications' words need not add up to `out.words`.
        total.words += static_cast<int64_t>(platform::text::words(entry.text).size());
    }
    std::vector<std::pair<std::string, Total>> ranked(totals.begin(), totals.end());
    // The map already orders the composed names by scalar value (UTF-8 byte order is scalar
    // order); a stable sort by words keeps that for ties.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second.words > b.second.words; });
    // At most three applications are kept, and fewer if fewer were used.
    for (std::size_t i = 0; i < ranked.size() && i < 3; ++i) {
        out.topApps.push_back({ranked[i].second.name, ranked[i].second.words});
    }
    return out;
}

std::string duration(double minutes) {
    // Rounding before the split into hours turns 59.6 into 60 and thus "1 h 0 min", and never
    // yields 60 leftover minutes.
    const double rounded = std::round(minutes);
    // NaN, infinities and values from 2^62 up become 0, which keeps the cast defined.
    const int64_t total = std::isfinite(rounded) && std::fabs(rounded) < 0x1p62 ? static_cast<int64_t>(rounded) : 0;
    if (total < 60) return std::to_string(total) + " min";
    return std::to_string(total / 60) + " h " + std::to_string(total % 60) + " min";
}

std::string context(const std::string& periodLabel, const Stats& stats, const std::optional<Summary>& summary,
                    const std::vector<Entry>& entries, Date periodStart, Date periodEnd, int64_t limit,
                    const LocalCalendar& calendar) {
    const std::string head = header(periodLabel, stats, summary);

    struct Item {
        Date date;
        // Points into `entries`, which stays unchanged while the items are in use.
        const Entry* entry;
        std::string text;
    };
    std::vector<Item> items;
    for (const Entry& entry : entries) {
        if (!inPeriod(entry.date, periodStart, periodEnd)) continue;
        std::string text = platform::text::trimmingWhitespaceAndNewlines(entry.text);
        // Entries of nothing but whitespace are skipped, so they cannot create a day block of
        // their own.
        if (text.empty()) continue;
        items.push_back({entry.date, &entry, std::move(text)});
    }
    // Grouping below relies on this order; entries with the same instant keep the order they came
    // in.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.date < b.date; });

    const DateFormat dayFormat("EEEE d. M.", calendar);
    const DateFormat timeFormat("H:mm", calendar);
    struct Group {
        std::string label;
        std::vector<std::string> lines;
    };
    std::vector<Group> groups;
    for (const Item& item : items) {
        icu::UnicodeString label = dayFormat(item.date);
        // Czech weekday names are lower case, so "pátek 7. 3." becomes "Pátek 7. 3." for the
        // heading.
        label.toTitle(nullptr, czech());
        std::string line = "[";
        if (item.entry->app) line += *item.entry->app + " ";
        line += toUtf8(timeFormat(item.date)) + "] " + item.text;
        std::string labelText = toUtf8(label);
        // Comparing with the last group is enough, because sorting has put the entries of one day
        // next to each other.
        if (!groups.empty() && groups.back().label == labelText) {
            groups.back().lines.push_back(std::move(line));
        } else {
            groups.push_back({std::move(labelText), {std::move(line)}});
        }
    }

    std::vector<std::string> blocks;
    for (const Group& group : groups) blocks.push_back("### " + group.label + "\n" + joined(group.lines, "\n"));

    // A running estimate for the limit, not the exact length of the result.
    int64_t size = characters(head) + 40;
    for (const std::string& block : blocks) size += characters(block) + 2;
    std::size_t dropped = 0;
    // Drops the oldest days first but keeps the newest block even if it alone exceeds the limit.
    // With a head of 300, blocks of 500, 400 and 200 and a limit of 1000, the size starts at 1446;
    // dropping the first block leaves 944 and the loop stops.
    while (size > limit && blocks.size() - dropped >= 2) {
        size -= characters(blocks[dropped]) + 2;
        ++dropped;
    }

    std::vector<std::string> parts{head, "", "## Diktáty podle dnů"};
    // Tests the items, not the blocks left, so this note and the one about dropped days never
    // appear together.
    if (items.empty()) parts.push_back("(V tomto období nejsou v historii na tomto počítači žádné diktáty.)");
    if (dropped > 0) parts.push_back("(Kvůli délce vynechány nejstarší dny: " + std::to_string(dropped) + ".)");
    // The kept blocks are the newest ones, still in date order.
    parts.insert(parts.end(), blocks.begin() + static_cast<std::ptrdiff_t>(dropped), blocks.end());
    return joined(parts, "\n");
}

}  // namespace velmar::WeekReceipt
