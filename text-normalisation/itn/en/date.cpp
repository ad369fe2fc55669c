/*
 * Turns a spoken English date, such as a quarter, an era year, a decade, a month with a day or
 * year, or a bare year, into its written form. The entry point lower-cases the text and offers it
 * to one reader after another; the first result wins, and nothing comes back when all decline. The
 * quarter, month and bare-year readers share one year reader, so its limits shape what they
 * accept. Matching runs on lower-case words while the month is written from a parallel list in the
 * input's casing, so both lists must keep the same order.
 */
#include "text-normalisation/itn/en/date.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "text-normalisation/itn/en/cardinal.h"
#include "text-normalisation/itn/en/ordinal.h"
#include "text-normalisation/text_routines.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::itn::en::date {

namespace {

using Words = std::vector<std::string_view>;

constexpr std::array<std::string_view, 12> kMonths = {"january", "february", "march",     "april",
                                                      "may",     "june",     "july",      "august",
                                                      "september", "october", "november", "december"};

// The first word of a year said in two parts maps to its base: "nineteen" to 1900, to which the
// last two digits are added. "ten" is absent, so "ten sixty six" is not read as a year.
constexpr std::array<std::pair<std::string_view, std::int64_t>, 10> kYearCenturies = {{
    {"eleven", 1100}, {"twelve", 1200}, {"thirteen", 1300}, {"fourteen", 1400}, {"fifteen", 1500},
    {"sixteen", 1600}, {"seventeen", 1700}, {"eighteen", 1800}, {"nineteen", 1900}, {"twenty", 2000},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kQuarters = {{
    {"first quarter of ", "Q1"},
    {"second quarter of ", "Q2"},
    {"third quarter of ", "Q3"},
    {"fourth quarter of ", "Q4"},
}};

// The suffixes start with a space so that only separate last words count: "the road" ends in "ad"
// but not in " ad".
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kEras = {{
    {" b c", "BC"},
    {" bc", "BC"},
    {" a d", "AD"},
    {" ad", "AD"},
}};

constexpr std::array<std::pair<std::string_view, std::int64_t>, 8> kDecades = {{
    {"twenties", 20}, {"thirties", 30}, {"forties", 40}, {"fifties", 50},
    {"sixties", 60}, {"seventies", 70}, {"eighties", 80}, {"nineties", 90},
}};

// The value is the leading digits of the decade, not a year base as in kYearCenturies: 19 is put
// before 80 to make "1980s".
constexpr std::array<std::pair<std::string_view, std::int64_t>, 12> kDecadeCenturies = {{
    {"ten", 10}, {"eleven", 11}, {"twelve", 12}, {"thirteen", 13}, {"fourteen", 14}, {"fifteen", 15},
    {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18}, {"nineteen", 19}, {"twenty", 20}, {"twenty one", 21},
}};

constexpr std::array<std::string_view, 10> kTeens = {"ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                                     "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};

constexpr std::array<std::string_view, 8> kTens = {"twenty", "thirty",  "forty",  "fifty",
                                                   "sixty",  "seventy", "eighty", "ninety"};

template <typename Table>
auto find_value(const Table& table, std::string_view key) -> std::optional<decltype(table[0].second)> {
    for (const auto& [name, value] : table) {
        if (name == key) return value;
    }
    return std::nullopt;
}

template <typename List>
bool contains(const List& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// Declines instead of wrapping: "one sextillion" is 10^21, past the 64-bit maximum of about 9.2 ×
// 10^18.
std::optional<std::int64_t> to_i64(std::optional<__int128> n) {
    if (!n || *n > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    return static_cast<std::int64_t>(*n);
}

// Years, days and centuries are 64-bit; a number past that range is no year.
std::optional<std::int64_t> read_number(std::string_view text) { return to_i64(cardinal::words_to_number(text)); }

// The parts of a year must each say one number: "nineteen ninety four and one" is no 1995.
std::optional<std::int64_t> read_year_part(std::string_view text) {
    return to_i64(cardinal::read_number_phrase(text));
}

// Passes a missing part through, so callers can hand over a reader's result unchecked; an
// overflowing sum gives nothing as well.
std::optional<std::int64_t> plus(std::int64_t base, std::optional<std::int64_t> value) {
    std::int64_t sum = 0;
    if (!value || __builtin_add_overflow(base, *value, &sum)) return std::nullopt;
    return sum;
}

// Joins the half-open range `from` to `to` into a new string with single spaces. The caller must
// keep `from` no greater than `to`, and `to` within the list.
std::string joined(const Words& words, std::size_t from, std::size_t to) {
    return join(Words(words.begin() + static_cast<std::ptrdiff_t>(from), words.begin() + static_cast<std::ptrdiff_t>(to)),
                " ");
}

// "two thousand and nine" → 2009: the words after the thousands, an "and" allowed first.
std::optional<std::int64_t> thousands_year(std::string_view lower, std::int64_t base) {
    // "two thousand" and "one thousand" are both 12 characters long, so one offset serves both; a
    // prefix of another length would be cut in the wrong place.
    std::string_view rest = trim(lower.substr(12));
    if (rest.starts_with("and ")) rest.remove_prefix(4);
    if (rest.empty()) return base;
    return plus(base, read_year_part(rest));
}

// The day of a spoken ordinal: "twenty first" → "21".
std::optional<std::string> ordinal_day(std::string_view words) {
    const auto written = ordinal::parse(words);
    if (!written) return std::nullopt;
    // Keeping only the digits drops the ordinal's suffix, as the written date carries the bare day
    // number.
    return keep_ascii_digits(*written);
}

std::optional<std::string> quarter(std::string_view lower) {
    // The shortest prefix, "first quarter of ", has 17 characters, so a text of 16 or fewer cannot
    // match.
    if (lower.size() <= 16) return std::nullopt;
    for (const auto& [prefix, label] : kQuarters) {
        if (!lower.starts_with(prefix)) continue;
        const auto year = parse_year(lower.substr(prefix.size()));
        if (!year) return std::nullopt;
        return std::string(label) + " " + std::to_string(*year);
    }
    return std::nullopt;
}

// "seventeen seventy six a d" → "1776AD"; two or more words read the first as the hundreds.
std::optional<std::string> era(std::string_view lower) {
    for (const auto& [suffix, name] : kEras) {
        if (!lower.ends_with(suffix)) continue;
        const std::string_view part = lower.substr(0, lower.size() - suffix.size());
        const Words words = split_whitespace(part);
        std::optional<std::int64_t> year;
        if (words.size() >= 2) {
            const auto hundreds = read_number(words[0]);
            const auto rest = read_number(joined(words, 1, words.size()));
            // "seventeen seventy six" gives 17 and 76, hence 17 × 100 + 76 = 1776. The limits
            // leave other shapes to the whole-number reading below: "five hundred b c" gives 5 and
            // 100, fails the limit of 99, and is then read as 500.
            if (hundreds && *hundreds >= 1 && *hundreds <= 99 && rest && *rest >= 0 && *rest <= 99) {
                year = *hundreds * 100 + *rest;
            }
        }
        if (!year) year = read_number(part);
        if (!year) return std::nullopt;
        return std::to_string(*year) + std::string(name);
    }
    return std::nullopt;
}

// "nineteen eighties" → "1980s", "nineties" → "90s".
std::optional<std::string> decade(std::string_view lower) {
    for (const auto& [word, value] : kDecades) {
        if (!lower.ends_with(word)) continue;
        const std::string_view before = trim(lower.substr(0, lower.size() - word.size()));
        if (before.empty()) return std::to_string(value) + "s";
        // Only the listed century words may stand before the decade: "nineteen eighties" finds 19,
        // but "the nineties" finds nothing and is declined.
        const auto century = find_value(kDecadeCenturies, before);
        if (!century) return std::nullopt;
        return std::to_string(*century) + std::to_string(value) + "s";
    }
    return std::nullopt;
}

// The first word of the input that is the month, in the input's casing.
std::string month_as_written(const Words& original, std::string_view month) {
    for (std::string_view word : original) {
        if (ascii_lowercase(word) == month) return std::string(word);
    }
    return std::string(month);
}

// A date as it is written: the month, the day, and after a comma the year ("July 4, 2020").
std::string written_date(std::string_view month, std::string_view day, std::optional<std::int64_t> year) {
    std::string out = std::string(month) + " " + std::string(day);
    if (year) out += ", " + std::to_string(*year);
    return out;
}

// "the fourth of July twenty twenty" → "July 4, 2020".
std::optional<std::string> day_of_month(std::string_view lower, const Words& original) {
    if (!lower.starts_with("the ")) return std::nullopt;
    const std::string_view rest = lower.substr(4);
    const std::size_t of = rest.find(" of ");
    if (of == std::string_view::npos) return std::nullopt;
    const auto day = ordinal_day(rest.substr(0, of));
    if (!day) return std::nullopt;
    const Words words = split_whitespace(rest.substr(of + 4));
    if (words.empty() || !month_name(words[0])) return std::nullopt;
    const std::string month = month_as_written(original, words[0]);
    if (words.size() == 1) return written_date(month, *day, std::nullopt);
    const auto year = parse_year(joined(words, 1, words.size()));
    // Words after the month must form a year. Declining the whole date keeps them from being
    // dropped from the output.
    if (!year) return std::nullopt;
    return written_date(month, *day, year);
}

// No day stands between the two parts, so there is no comma: "March twenty twenty" gives "March
// 2020". "march five" is declined, since 5 is too small for a year, and falls through to the day
// readers.
std::optional<std::string> month_and_year(const Words& words, const Words& original) {
    const auto year = parse_year(joined(words, 1, words.size()));
    if (!year) return std::nullopt;
    return std::string(original[0]) + " " + std::to_string(*year);
}

// "march twenty first twenty twenty": the day takes one to three words, a year may follow.
std::optional<std::string> month_and_ordinal_day(const Words& words, const Words& original) {
    // `k` is one past the last day word. In "march twenty first twenty twenty", k = 3 reads
    // "twenty first" as 21 and leaves "twenty twenty" for 2020. When the remaining words are no
    // year, the loop goes on and tries a longer day.
    for (std::size_t k = 2; k <= 4 && k <= words.size(); ++k) {
        const auto day = ordinal_day(joined(words, 1, k));
        if (!day) continue;
        if (k == words.size()) return written_date(original[0], *day, std::nullopt);
        const auto year = parse_year(joined(words, k, words.size()));
        if (year) return written_date(original[0], *day, year);
    }
    return std::nullopt;
}

// "march five" → "march 5"; only the second word is the day.
std::optional<std::string> month_and_cardinal_day(const Words& words, const Words& original) {
    const auto day = read_number(words[1]);
    if (!day || *day < 1 || *day > 31) return std::nullopt;
    const std::string digits = std::to_string(*day);
    if (words.size() == 2) return written_date(original[0], digits, std::nullopt);
    const auto year = parse_year(joined(words, 2, words.size()));
    if (!year) return std::nullopt;
    return written_date(original[0], digits, year);
}

// "eleven" and "twelve" are left out: "eleven thirty" and "twelve fifty five" said alone are
// clock times far more often than years of the twelfth and thirteenth centuries.
bool is_teen_century(std::string_view word) {
    return word != "twenty" && word != "eleven" && word != "twelve" && find_value(kYearCenturies, word);
}

// A year said on its own; two words must sound like one ("nineteen ninety", "twenty twenty").
std::optional<std::string> year_alone(std::string_view lower, const Words& words) {
    const auto written = [&]() -> std::optional<std::string> {
        const auto year = parse_year(lower);
        if (!year) return std::nullopt;
        return std::to_string(*year);
    };
    if (lower.size() >= 12 && (lower.starts_with("two thousand") || lower.starts_with("one thousand"))) {
        return written();
    }
    if (words.size() == 2) {
        // The second word must be ten to nineteen or a round tens word. "twenty twenty" passes but
        // "twenty five" does not, although parse_year would read it as 2005: said alone, it is
        // more likely the number 25.
        const bool twenty_teen = words[0] == "twenty" && (contains(kTeens, words[1]) || contains(kTens, words[1]));
        const bool teen_pair = is_teen_century(words[0]) && (contains(kTeens, words[1]) || contains(kTens, words[1]));
        if (twenty_teen || teen_pair) return written();
        return std::nullopt;
    }
    // With three or more words only the first is checked here and parse_year judges the rest:
    // "nineteen oh five" gives 1905, "nineteen ninety four and one" gives nothing.
    if (words.size() > 2 && (words[0] == "twenty" || is_teen_century(words[0]))) return written();
    return std::nullopt;
}

}  // namespace

// Expects a full month name already in lower case; neither "jan" nor "March" matches.
bool month_name(std::string_view lower) { return contains(kMonths, lower); }

// Tries a thousands year, then a century word with the last two digits, then a plain number. The
// text must be in lower case, and a leading space would hide the "two thousand" prefix.
std::optional<std::int64_t> parse_year(std::string_view lower) {
    const Words words = split_whitespace(lower);
    if (words.empty()) return std::nullopt;
    if (lower.starts_with("two thousand")) return thousands_year(lower, 2000);
    if (lower.starts_with("one thousand")) return thousands_year(lower, 1000);
    if (words.size() >= 2) {
        if (const auto base = find_value(kYearCenturies, words[0])) {
            const std::string rest = joined(words, 1, words.size());
            // The phrase reader declines words led by "oh" or "o", so these are cut off first:
            // "nineteen oh five" adds 5 to 1900. The result is final, with no second attempt on
            // the whole text.
            if (rest.starts_with("oh ")) return plus(*base, read_year_part(std::string_view(rest).substr(3)));
            if (rest.starts_with("o ")) return plus(*base, read_year_part(std::string_view(rest).substr(2)));
            // The rest says the year's last two digits as one number, not digit by digit:
            // "twenty one five" is no 2015.
            const auto m = read_year_part(rest);
            const bool digit_run = rest.find(' ') != std::string::npos && cardinal::digit_word(words[1]);
            if (m && *m >= 0 && *m <= 99 && !digit_run) return *base + *m;
        }
    }
    // Catches years the split above cannot: in "nineteen hundred eighty four" the rest reads as
    // 184, past 99, while the whole reads as 1984. Refusing values below 100 leaves small numbers
    // after a month to be read as days.
    const auto m = read_year_part(lower);
    if (m && *m >= 100 && *m <= 9999) return m;
    return std::nullopt;
}

std::optional<std::string> parse(std::string_view text) {
    const std::string_view t = trim(text);
    const std::string lower = ascii_lowercase(t);
    // `original` and `words` line up index by index, because ASCII lower-casing changes neither
    // length nor spacing. Both hold views, one into the input and the other into `lower`, which
    // must outlive them.
    const Words original = split_whitespace(t);
    const Words words = split_whitespace(lower);

    if (auto r = quarter(lower)) return r;
    if (auto r = era(lower)) return r;
    if (auto r = decade(lower)) return r;
    if (auto r = day_of_month(lower, original)) return r;
    // A month needs a following word, so a lone "may" is left unread; the size check also makes
    // words[1] valid for the readers below.
    if (words.size() >= 2 && month_name(words[0])) {
        // The year has to be tried before the day: the cardinal-day reader would take "may two
        // thousand five" as day 2 and "thousand five" as the year 1005, instead of "may 2005".
        if (auto r = month_and_year(words, original)) return r;
        if (auto r = month_and_ordinal_day(words, original)) return r;
        if (auto r = month_and_cardinal_day(words, original)) return r;
    }
    return year_alone(lower, words);
}

}  // namespace textproc::itn::en::date
