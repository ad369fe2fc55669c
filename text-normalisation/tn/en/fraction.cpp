/*
 * Reads a written fraction by splitting at the slash, parsing both sides as 64-bit integers and
 * wording the denominator as a noun or an ordinal. parse first takes out the texts that look like
 * fractions but are spoken otherwise, then closes up the slash and splits off a leading whole
 * number. Both paths end in fraction_words. A side that is not a number makes the whole result
 * empty, with no partial reading.
 */
#include "text-normalisation/tn/en/fraction.h"

#include <cstdint>
#include <limits>

#include "text-normalisation/tn/en/number_words.h"
#include "text-normalisation/text_routines.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::tn::en::fraction {

namespace {

// Every non-overlapping `from`, left to right, replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    // The search goes on behind each match in the source text, so text joined by a replacement is
    // not matched again: "1  / 2" keeps one of its two spaces. `from` must not be empty, or the
    // search would never advance.
    std::string out;
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out += text.substr(start, at - start);
        out += to;
        start = at + from.size();
    }
    out += text.substr(start);
    return out;
}

// Only `text` is lower-cased, so `suffix` must be given in lower case.
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           ascii_lowercase(text.substr(text.size() - suffix.size())) == suffix;
}

// "1/4th" reads like "1/4".
std::string_view without_ordinal_suffix(std::string_view denominator) {
    for (std::string_view suffix : {"st", "nd", "rd", "th"}) {
        // Something must stand before the suffix: a bare "th" is returned whole and then fails as
        // a number.
        if (denominator.size() <= 2 || !ends_with_ignoring_ascii_case(denominator, suffix)) continue;
        const std::string_view number = denominator.substr(0, denominator.size() - 2);
        bool digits = true;
        for (char c : number) digits = digits && is_ascii_digit(c);
        if (digits) return number;
    }
    return denominator;
}

struct FractionWord {
    std::int64_t denominator;
    std::string_view one;
    std::string_view other;
};

constexpr FractionWord kFractionWords[] = {
    {2, "half", "halves"},
    {3, "third", "thirds"},
    {4, "quarter", "quarters"},
};

// Two two-digit shares of a hundred are a split, said as two numbers: "a 50/50 chance" is fifty
// fifty, "the 80/20 rule" eighty twenty, never fiftieths.
std::optional<std::string> percentage_split(std::string_view text) {
    const std::size_t slash = text.find('/');
    // Slash at index 2 and length 5 fix the shape to two characters on each side, so "5/95" stays
    // a fraction.
    if (slash != 2 || text.size() != 5) return std::nullopt;
    const std::string_view left = text.substr(0, 2);
    const std::string_view right = text.substr(3);
    if (!all_ascii_digits(left) || !all_ascii_digits(right) || left[0] == '0' || right[0] == '0') return std::nullopt;
    const auto a = parse_i64(left);
    const auto b = parse_i64(right);
    // "80/20" adds up to 100 and is a split; "50/49" gives 99 and is read as "fifty forty ninths".
    if (!a || !b || *a + *b != 100) return std::nullopt;
    return number_to_words(*a) + ' ' + number_to_words(*b);
}

}  // namespace

std::optional<std::string> fraction_words(std::string_view text, bool mixed) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    // Only the first slash splits, so "1/2/3" leaves "2/3" as the denominator, which is no number.
    const auto numerator = parse_i64(trim(text.substr(0, slash)));
    if (!numerator) return std::nullopt;
    const auto denominator = parse_i64(without_ordinal_suffix(trim(text.substr(slash + 1))));
    if (!denominator) return std::nullopt;

    std::string spoken = number_to_words(*numerator);
    // "-1/2" is minus one half: the singular goes with one, whatever its sign.
    const bool one = *numerator == 1 || *numerator == -1;
    if (*denominator == 1) return spoken + " over one";
    if (*numerator == 1 && mixed && *denominator == 2) return std::string("a half");
    for (const FractionWord& word : kFractionWords) {
        if (word.denominator != *denominator) continue;
        spoken += ' ';
        spoken += one ? word.one : word.other;
        return spoken;
    }
    spoken += ' ';
    spoken += ordinal_words(*denominator);
    // The plural goes on the last ordinal word: "2/21" is "two twenty first" plus "s".
    if (!one) spoken += 's';
    return spoken;
}

std::optional<std::string> parse(std::string_view text) {
    const std::string_view trimmed = trim(text);
    if (trimmed.find('/') == std::string_view::npos) return std::nullopt;
    // "24/7" is round the clock, not twenty four sevenths.
    if (trimmed == "24/7") return std::string("twenty four seven");
    // Tested before spaces around the slash are removed, so "50 / 50" misses the split and becomes
    // "fifty fiftieths".
    if (auto split = percentage_split(trimmed)) return split;
    // After this, a space left in the text can only part the whole number from the fraction: "1 1
    // / 2" becomes "1 1/2".
    const std::string joined = replace_all(replace_all(trimmed, " /", "/"), "/ ", "/");

    const std::size_t space = joined.find(' ');
    if (space == std::string::npos) return fraction_words(joined, false);

    const std::string_view whole_text = std::string_view(joined).substr(0, space);
    const auto whole = parse_i64(trim(whole_text));
    if (!whole) return std::nullopt;
    const auto fraction = fraction_words(trim(std::string_view(joined).substr(space + 1)), true);
    if (!fraction) return std::nullopt;
    return number_to_words(*whole) + " and " + *fraction;
}

}  // namespace textproc::tn::en::fraction
