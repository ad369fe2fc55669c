/*
 * Reads a written date by trying one form after another and returning the first that succeeds. A
 * reader that finds a field out of place returns nothing instead of a partial reading, which lets
 * parse move on to the next form. The readers share the field parsers for days, months and years,
 * and most years end up in verbalize_year, which the address code also uses for house numbers. No
 * state is kept between calls; the tables are constants, so views into them stay valid.
 */
#include "text-normalisation/tn/en/date.h"

#include <limits>
#include <vector>

#include "text-normalisation/text_routines.h"
#include "text-normalisation/tn/en/number_words.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::tn::en::date {

namespace {

struct NamedForm {
    std::string_view written;
    std::string_view spoken;
};

// Written forms are lower case and without dots, because parse_month_name brings its input to that
// shape before comparing.
constexpr NamedForm kMonthForms[] = {
    {"jan", "january"},   {"january", "january"},    {"feb", "february"}, {"february", "february"},
    {"mar", "march"},     {"march", "march"},        {"apr", "april"},    {"april", "april"},
    {"may", "may"},       {"jun", "june"},           {"june", "june"},    {"jul", "july"},
    {"july", "july"},     {"aug", "august"},         {"august", "august"}, {"sep", "september"},
    {"sept", "september"}, {"september", "september"}, {"oct", "october"}, {"october", "october"},
    {"nov", "november"},  {"november", "november"},  {"dec", "december"}, {"december", "december"},
};

// Holds the words that can end the reading of a multiple of ten, including "hundred" (1900) and
// "thousand" (2000). "zero" has no entry, so "00s" is declined.
constexpr NamedForm kDecadePlurals[] = {
    {"ten", "tens"},         {"twenty", "twenties"}, {"thirty", "thirties"},   {"forty", "forties"},
    {"fifty", "fifties"},    {"sixty", "sixties"},   {"seventy", "seventies"}, {"eighty", "eighties"},
    {"ninety", "nineties"},  {"hundred", "hundreds"}, {"thousand", "thousands"},
};

constexpr std::string_view kDayOrdinals[31] = {
    "first",         "second",        "third",         "fourth",        "fifth",        "sixth",
    "seventh",       "eighth",        "ninth",         "tenth",         "eleventh",     "twelfth",
    "thirteenth",    "fourteenth",    "fifteenth",     "sixteenth",     "seventeenth",  "eighteenth",
    "nineteenth",    "twentieth",     "twenty first",  "twenty second", "twenty third", "twenty fourth",
    "twenty fifth",  "twenty sixth",  "twenty seventh", "twenty eighth", "twenty ninth", "thirtieth",
    "thirty first",
};

// One or more ASCII digits that fit 32 bits; no sign.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (text.empty() || !all_ascii_digits(text)) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::string words(std::uint32_t n) { return number_to_words(static_cast<std::int64_t>(n)); }

// substr stops at the end of a short text, so a text shorter than the prefix compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view text, std::string_view suffix) {
    // The size test must come first: the subtraction would wrap for a short text and substr would
    // throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view drop_trailing_dots(std::string_view text) {
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    return text;
}

std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    // next_scalar moves pos forward; the loop header itself only counts.
    for (std::size_t pos = 0; pos < text.size(); ++count) next_scalar(text, pos);
    return count;
}

std::size_t count_of(std::string_view text, char c) {
    std::size_t n = 0;
    for (char x : text) n += x == c ? 1 : 0;
    return n;
}

std::optional<std::string> decade(std::string_view text) {
    // Declared outside the if because text may become a view of it and is used until the function
    // returns. It turns "1990 s" into "1990s".
    std::string joined;
    if (ends_with(text, " s")) {
        joined = std::string(text.substr(0, text.size() - 2)) + "s";
        text = joined;
    }
    if (!ends_with(text, "s")) return std::nullopt;
    std::string_view digits = text.substr(0, text.size() - 1);
    if (starts_with(digits, "'")) digits.remove_prefix(1);
    if (digits.empty() || !all_ascii_digits(digits)) return std::nullopt;

    if (digits.size() == 4) {
        const std::uint32_t value = *parse_u32(digits);
        if (value < 1000 || value % 10 != 0) return std::nullopt;
        const std::string year = verbalize_year(value);
        std::vector<std::string_view> parts = split_whitespace(year);
        const auto plural = decade_plural(parts.back());
        if (!plural) return std::nullopt;
        // Only the last word becomes plural: 1990 gives "nineteen nineties", 1900 "nineteen
        // hundreds" and 2010 "twenty tens".
        parts.back() = *plural;
        return join(parts, " ");
    }
    if (digits.size() == 2) {
        const std::uint32_t value = *parse_u32(digits);
        if (value % 10 != 0) return std::nullopt;
        const auto plural = decade_plural(words(value));
        if (!plural) return std::nullopt;
        return std::string(*plural);
    }
    return std::nullopt;
}

std::optional<std::string> numeric_date(std::string_view text) {
    char separator = 0;
    // A separator counts only if it occurs exactly twice, which also guarantees that both find
    // calls below succeed. The order decides when two of them qualify.
    for (char c : {'/', '-', '.'}) {
        if (count_of(text, c) == 2) {
            separator = c;
            break;
        }
    }
    if (separator == 0) return std::nullopt;
    const std::size_t first_cut = text.find(separator);
    const std::size_t second_cut = text.find(separator, first_cut + 1);
    const std::string_view first = text.substr(0, first_cut);
    const std::string_view second = text.substr(first_cut + 1, second_cut - first_cut - 1);
    const std::string_view third = text.substr(second_cut + 1);

    // parse tries parse_month_name_date earlier, so this branch serves what that one declines,
    // such as "Jan/5/2020" or the two-digit year in "Jan-5-20".
    if (const auto month = parse_month_name(first)) {
        const auto day = parse_day(second);
        const auto year = parse_numeric_year(third);
        if (!day || !year) return std::nullopt;
        return std::string(*month) + " " + day_ordinal_words(*day) + " " + *year;
    }
    // Four characters in the first field mean year first: "2020-01-05" gives "january fifth twenty
    // twenty". The range test on month is what makes the dereference of month_name valid.
    if (scalar_count(first) == 4) {
        const auto year = parse_u32(first);
        const auto month = parse_u32(second);
        const auto day = parse_day(third);
        if (!year || !month || *month < 1 || *month > 12 || !day) return std::nullopt;
        return std::string(*month_name(*month)) + " " + day_ordinal_words(*day) + " " + verbalize_year(*year);
    }
    const auto year = parse_numeric_year(third);
    const auto a = parse_u32(first);
    const auto b = parse_u32(second);
    if (!year || !a || !b) return std::nullopt;
    // Month first wins whenever the first field can be a month, so 05/06/2020 is "may sixth". A
    // zero second field is sent here to be refused, since below it would be used as a month, and
    // month_name has no result for 0.
    if (*a < 13 || *b == 0) {
        if (*a < 1 || *a > 12 || *b < 1 || *b > 31) return std::nullopt;
        return std::string(*month_name(*a)) + " " + day_ordinal_words(*b) + " " + *year;
    }
    // Day first: only a first field that cannot be a month gets here.
    if (*a > 31 || *b > 12) return std::nullopt;
    // 25/12/2020 arrives with a = 25 and b = 12 and gives "the twenty fifth of december twenty
    // twenty".
    return "the " + day_ordinal_words(*a) + " of " + std::string(*month_name(*b)) + " " + *year;
}

std::optional<std::string> quarter(std::string_view text) {
    const std::size_t q = text.find_first_of("Qq");
    if (q == std::string_view::npos) return std::nullopt;
    // The number must stand before the letter: "1Q2020" gives "the first quarter of twenty
    // twenty", while "Q1 2020" leaves this field empty and is declined.
    const auto number = parse_u32(trim(text.substr(0, q)));
    const std::string_view year = trim(text.substr(q + 1));
    if (!number || *number < 1 || *number > 4) return std::nullopt;
    if ((year.size() != 2 && year.size() != 4) || !all_ascii_digits(year)) return std::nullopt;
    return "the " + day_ordinal_words(*number) + " quarter of " + verbalize_year(*parse_u32(year));
}

std::optional<std::string> era(std::string_view text) {
    // Splits at the last space, so the era must be a single word. Dots inside it are dropped: "44
    // b.c." gives "forty four BC".
    const std::size_t space = text.rfind(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::string word;
    for (char c : ascii_uppercase(trim(text.substr(space + 1)))) {
        if (c != '.') word += c;
    }
    if (word != "AD" && word != "BC") return std::nullopt;
    const auto year = parse_u32(trim(text.substr(0, space)));
    if (!year) return std::nullopt;
    return verbalize_year(*year) + " " + word;
}

std::optional<std::string> bare_year(std::string_view text) {
    if (text.size() != 4) return std::nullopt;
    const auto year = parse_u32(text);
    // Round hundreds are declined when they stand alone, so "1900" and "2000" get no reading here,
    // though "1900s" and "1900 AD" are read by the earlier forms.
    if (!year || *year < 1000 || *year > 2099 || *year % 100 == 0) return std::nullopt;
    return verbalize_year(*year);
}

}  // namespace

// Splits the number into hundreds (h) and the last two digits (r) and speaks them as a pair: 1990
// is 19 and 90. h is not limited to two digits, so larger numbers work the same way.
std::string verbalize_year(std::uint32_t year) {
    if (year == 0) return "zero";
    if (year < 100) return words(year);
    const std::uint32_t h = year / 100;
    const std::uint32_t r = year % 100;
    if (year < 1000) {
        if (r == 0) return words(h) + " hundred";
        if (r < 10) return words(h) + " oh " + words(r);
        return words(h) + " " + words(r);
    }
    // Separates 1900, "nineteen hundred", from 2000, which the next line reads as "two thousand".
    // After these two lines r is not zero, so "oh" is always followed by a digit word.
    if (r == 0 && year % 1000 != 0) return words(h) + " hundred";
    if (year % 1000 == 0) return words(year / 1000) + " thousand";
    // With r below 10 this matches 2001 to 2009 only; 2010 falls through to "twenty ten". It must
    // come before the "oh" line, which would make 2005 "twenty oh five".
    if (year >= 2001 && year <= 2099 && r < 10) return "two thousand " + words(r);
    if (r < 10) return words(h) + " oh " + words(r);
    return words(h) + " " + words(r);
}

std::optional<std::string_view> parse_month_name(std::string_view text) {
    // Spaces are trimmed before the dots, so "Jan. " still loses its dot.
    const std::string lowered = unicode_lowercase(drop_trailing_dots(trim(text)));
    for (const NamedForm& form : kMonthForms) {
        if (form.written == lowered) return form.spoken;
    }
    return std::nullopt;
}

std::optional<std::string_view> month_name(std::uint32_t month) {
    for (const Month& m : MONTHS) {
        if (m.number == month) return m.name;
    }
    return std::nullopt;
}

std::string day_ordinal_words(std::uint32_t day) {
    // Day 1 sits at index 0. The range test keeps day - 1 inside the table and stops 0 from
    // wrapping.
    if (day >= 1 && day <= 31) return std::string(kDayOrdinals[day - 1]);
    return words(day) + "th";
}

std::optional<std::uint32_t> parse_day(std::string_view text) {
    text = trim(text);
    // The suffix is removed without being compared with the number, so "1th" is day 1. Matching is
    // case-sensitive: "21ST" keeps its letters and is refused as a number.
    for (std::string_view suffix : {"st", "nd", "rd", "th"}) {
        while (ends_with(text, suffix)) text.remove_suffix(suffix.size());
    }
    const auto day = parse_u32(text);
    if (!day || *day < 1 || *day > 31) return std::nullopt;
    return day;
}

std::optional<std::string> parse_numeric_year(std::string_view text) {
    if (!all_ascii_digits(text)) return std::nullopt;
    // A leading zero is spoken, so "05" is spelled out, while "20" is read as a number. Two digits
    // are never widened to a full year.
    if (text.size() == 2) return text[0] == '0' ? spell_digits(text) : words(*parse_u32(text));
    if (text.size() == 4) return verbalize_year(*parse_u32(text));
    return std::nullopt;
}

std::optional<std::string_view> decade_plural(std::string_view word) {
    for (const NamedForm& form : kDecadePlurals) {
        if (form.written == word) return form.spoken;
    }
    return std::nullopt;
}

std::optional<std::string> parse_month_name_date(std::string_view text) {
    std::string spaced(text);
    for (char& c : spaced) {
        // Commas and hyphens become blanks, so "5-Jan-2020" and "January 5,2020" split into the
        // same three fields.
        if (c == ',' || c == '-') c = ' ';
    }
    const std::vector<std::string_view> tokens = split_whitespace(spaced);
    if (tokens.size() != 2 && tokens.size() != 3) return std::nullopt;

    std::optional<std::string> year;
    if (tokens.size() == 3) {
        const std::string_view digits = drop_trailing_dots(trim(tokens[2]));
        // A third field has to be a four-digit year. This turns away "2020-01-05", which
        // numeric_date then reads.
        if (digits.size() != 4 || !all_ascii_digits(digits)) return std::nullopt;
        year = verbalize_year(*parse_u32(digits));
    }
    // Looks at the original text, because the commas in spaced are already gone.
    const bool had_comma = text.find(',') != std::string_view::npos;

    if (const auto month = parse_month_name(tokens[0])) {
        const auto day = parse_day(tokens[1]);
        if (!day) return std::nullopt;
        return append_year(std::string(*month) + " " + day_ordinal_words(*day), year, had_comma);
    }
    // Day first: "5 January" gives "the fifth of january". "January 2020" never reaches this
    // point, as 2020 fails as a day above.
    const auto day = parse_day(tokens[0]);
    const auto month = parse_month_name(tokens[1]);
    if (!day || !month) return std::nullopt;
    return append_year("the " + day_ordinal_words(*day) + " of " + std::string(*month), year, had_comma);
}

std::string append_year(std::string month_day, const std::optional<std::string>& year, bool had_comma) {
    if (!year) return month_day;
    month_day += had_comma ? ", " : " ";
    month_day += *year;
    return month_day;
}

std::optional<std::string> parse(std::string_view text) {
    text = trim(text);
    if (auto spoken = decade(text)) return spoken;
    if (starts_with(text, "the ")) {
        auto spoken = parse_month_name_date(text.substr(4));
        // After "the" only a day-first reading is accepted, recognised by the "the " it begins
        // with. For "the January 5" the reading is dropped and the whole text goes on to the
        // readers below.
        if (spoken && starts_with(*spoken, "the ")) return spoken;
    }
    if (auto spoken = parse_month_name_date(text)) return spoken;
    if (auto spoken = numeric_date(text)) return spoken;
    if (auto spoken = quarter(text)) return spoken;
    if (auto spoken = era(text)) return spoken;
    // Last in line, so its empty result is also the answer for text that no form accepts.
    return bare_year(text);
}

}  // namespace textproc::tn::en::date
