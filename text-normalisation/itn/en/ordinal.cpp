/*
 * Reads a spoken ordinal in two parts: the last word is valued from three fixed tables, and the
 * words before it go to the cardinal reader. A scale word such as "thousandth" multiplies the
 * leading number, while other ordinal words are added into its free low digits. The text is
 * lower-cased first because the table keys are lower case and are matched exactly. Words that do
 * not form one number, or whose value leaves the signed 64-bit range, give none.
 */
#include "text-normalisation/itn/en/ordinal.h"

#include <limits>
#include <vector>

#include "text-normalisation/itn/en/cardinal.h"
#include "text-normalisation/text_routines.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::itn::en::ordinal {

namespace {

using Values = std::unordered_map<std::string_view, std::int64_t>;

std::optional<std::int64_t> lookup(const Values& values, std::string_view word) {
    const auto it = values.find(word);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

// The three tables share no word, so the order of the lookups does not affect the result.
std::optional<std::int64_t> ordinal_value(std::string_view word) {
    if (const auto v = lookup(ORDINAL_ONES_VALUES(), word)) return v;
    if (const auto v = lookup(ORDINAL_TENS_VALUES(), word)) return v;
    return lookup(ORDINAL_SCALE_VALUES(), word);
}

std::string written(std::int64_t value) { return std::to_string(value) + std::string(ordinal_suffix(value)); }

}  // namespace

const Values& ORDINAL_ONES_VALUES() {
    // The map is never deleted, so it can still be used while the program shuts down. Its
    // string_view keys stay valid because string literals live as long as the program.
    static const auto* const values = new Values{
        {"zeroth", 0},      {"first", 1},       {"second", 2},      {"third", 3},         {"fourth", 4},
        {"fifth", 5},       {"sixth", 6},       {"seventh", 7},     {"eighth", 8},        {"ninth", 9},
        {"tenth", 10},      {"eleventh", 11},   {"twelfth", 12},    {"thirteenth", 13},   {"fourteenth", 14},
        {"fifteenth", 15},  {"sixteenth", 16},  {"seventeenth", 17}, {"eighteenth", 18},  {"nineteenth", 19},
    };
    return *values;
}

const Values& ORDINAL_TENS_VALUES() {
    static const auto* const values = new Values{
        {"twentieth", 20}, {"thirtieth", 30},  {"fortieth", 40},  {"fiftieth", 50},
        {"sixtieth", 60},  {"seventieth", 70}, {"eightieth", 80}, {"ninetieth", 90},
    };
    return *values;
}

const Values& ORDINAL_SCALE_VALUES() {
    static const auto* const values = new Values{
        {"hundredth", 100},
        {"thousandth", 1000},
        {"millionth", 1'000'000},
        {"billionth", 1'000'000'000},
    };
    return *values;
}

std::string_view ordinal_suffix(std::int64_t n) {
    const std::int64_t last_two = n % 100;
    // 111 leaves 11 here and takes "th" although its last digit is 1; 121 leaves 21 and goes on to
    // the switch for "st".
    if (last_two == 11 || last_two == 12 || last_two == 13) return "th";
    switch (n % 10) {
        case 1: return "st";
        case 2: return "nd";
        case 3: return "rd";
        default: return "th";
    }
}

std::optional<std::string> parse(std::string_view text) {
    const std::string lower = ascii_lowercase(text);
    // The words are views into `lower`, which therefore has to outlive them.
    const std::vector<std::string_view> words = split_whitespace(lower);
    if (words.empty()) return std::nullopt;
    const auto v = ordinal_value(words.back());
    if (!v) return std::nullopt;
    if (words.size() == 1) return written(*v);

    const std::vector<std::string_view> leading(words.begin(), words.end() - 1);
    // The words must say one number with a cardinal of the ordinal's kind in its place:
    // "twenty first" as "twenty one", never "twenty twenty first" as 41st.
    const std::string_view stand_in = words.back() == "hundredth"    ? "hundred"
                                      : words.back() == "thousandth" ? "thousand"
                                      : words.back() == "millionth"  ? "million"
                                      : words.back() == "billionth"  ? "billion"
                                      : *v >= 20                     ? "twenty"
                                      : *v >= 10                     ? "ten"
                                                                     : "one";
    // This check comes before the arithmetic because a sum alone would accept too much: 40 and 1
    // add up to 41 whatever words produced the 40.
    if (!cardinal::is_number_phrase(join(leading, " ") + " " + std::string(stand_in))) return std::nullopt;
    const auto number = cardinal::words_to_number(join(leading, " "));
    // The ordinal is a 64-bit value; a count beyond that range names no ordinal we can write.
    if (!number || *number > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    const auto m = static_cast<std::int64_t>(*number);

    std::int64_t value = 0;
    if (ORDINAL_SCALE_VALUES().contains(words.back())) {
        // "five thousandth" is 5 * 1000 = 5000. The product can leave the 64-bit range even when
        // both factors fit.
        if (__builtin_mul_overflow(m, *v, &value)) return std::nullopt;
    } else {
        // The ordinal fills the last digit (below ten) or the last two digits, which must be free.
        const std::int64_t divisor = *v < 10 ? 10 : 100;
        // "one hundred eleventh" passes since 100 % 100 is 0, giving 111. "one twentieth" fails
        // since 1 % 100 is 1.
        if (m % divisor != 0) return std::nullopt;
        if (__builtin_add_overflow(m, *v, &value)) return std::nullopt;
    }
    return written(value);
}

}  // namespace textproc::itn::en::ordinal
