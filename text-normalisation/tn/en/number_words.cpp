/*
 * Speaks whole numbers as English words and supplies maps that lead from number words back to
 * values. A number is split from the largest scale down; small counts and the last group below a
 * thousand share one routine, which hands 2000 and above back to the splitter. The plain form and
 * the form with "and" differ only in how they word the last group, and ordinals are made from
 * finished cardinal words. The maps are built on first use and then shared.
 */
#include "text-normalisation/tn/en/number_words.h"

#include <vector>

#include "text-normalisation/text_routines.h"

namespace textproc::tn::en {

namespace {

// The largest step, because a thousand times this value no longer fits in 64 bits.
constexpr std::uint64_t kQuintillion = 1'000'000'000'000'000'000ULL;

struct ScaleStep {
    std::uint64_t value;
    std::string_view word;
};

// Must run from large to small. With thousand first, 2000000 would come out as "two thousand
// thousand".
constexpr ScaleStep kScaleSteps[] = {
    {kQuintillion, "quintillion"},     {1'000'000'000'000'000ULL, "quadrillion"},
    {1'000'000'000'000ULL, "trillion"}, {1'000'000'000ULL, "billion"},
    {1'000'000ULL, "million"},          {1'000ULL, "thousand"},
};

struct OrdinalForm {
    std::string_view cardinal;
    std::string_view ordinal;
};

// Scale words above trillion are absent; to_ordinal_words adds "th" to them.
constexpr OrdinalForm kOrdinalForms[] = {
    {"one", "first"},           {"two", "second"},         {"three", "third"},
    {"four", "fourth"},         {"five", "fifth"},         {"six", "sixth"},
    {"seven", "seventh"},       {"eight", "eighth"},       {"nine", "ninth"},
    {"ten", "tenth"},           {"eleven", "eleventh"},    {"twelve", "twelfth"},
    {"thirteen", "thirteenth"}, {"fourteen", "fourteenth"}, {"fifteen", "fifteenth"},
    {"sixteen", "sixteenth"},   {"seventeen", "seventeenth"}, {"eighteen", "eighteenth"},
    {"nineteen", "nineteenth"}, {"twenty", "twentieth"},   {"thirty", "thirtieth"},
    {"forty", "fortieth"},      {"fifty", "fiftieth"},     {"sixty", "sixtieth"},
    {"seventy", "seventieth"},  {"eighty", "eightieth"},   {"ninety", "ninetieth"},
    {"hundred", "hundredth"},   {"thousand", "thousandth"}, {"million", "millionth"},
    {"billion", "billionth"},   {"trillion", "trillionth"},
};

// Declared early because it and scale_parts call each other. The recursion ends since each count
// passed back is the magnitude divided by at least 1000.
std::string plain_words(unsigned __int128 magnitude);

// The scale steps over `magnitude`, the last group left in `rest`.
template <typename Unsigned>
std::vector<std::string> scale_parts(Unsigned magnitude, Unsigned& rest) {
    std::vector<std::string> parts;
    for (const ScaleStep& step : kScaleSteps) {
        if (magnitude >= step.value) {
            // Only the quintillions can number 1000 or more, as each later step sees a remainder
            // below a thousand of its own units. 1500 of them are read as "fifteen hundred
            // quintillion".
            const Unsigned count = magnitude / step.value;
            std::string part = count < 2000 ? chunk_to_words(static_cast<std::uint32_t>(count))
                                            : plain_words(count);
            part += ' ';
            part += step.word;
            parts.push_back(std::move(part));
            magnitude %= step.value;
        }
    }
    // Below 1000 after the last step, so the callers' casts to 32 bits lose nothing.
    rest = magnitude;
    return parts;
}

// Scale steps and groups without "and"; counts past 1999 are read the same way.
std::string plain_words(unsigned __int128 magnitude) {
    unsigned __int128 rest = 0;
    std::vector<std::string> parts = scale_parts(magnitude, rest);
    if (rest > 0) parts.push_back(chunk_to_words(static_cast<std::uint32_t>(rest)));
    return join(parts, " ");
}

}  // namespace

// Zero gives no words, so the callers leave a zero group out. From 1000 to 1999 it counts in
// hundreds: 1500 is "fifteen hundred" here, but "one thousand five hundred" from number_to_words.
std::string chunk_to_words(std::uint32_t n) {
    if (n >= 2000) return plain_words(n);
    std::vector<std::string_view> words;
    if (n > 99) {
        words.push_back(ONES_WORDS[n / 100]);
        words.push_back("hundred");
    }
    const std::uint32_t r = n % 100;
    if (r >= 20) {
        // The tens table starts at twenty: for 45 the index is 4 - 2 = 2, "forty".
        words.push_back(TENS_WORDS[r / 10 - 2]);
        if (r % 10 != 0) words.push_back(ONES_WORDS[r % 10]);
    } else if (r >= 1) {
        words.push_back(ONES_WORDS[r]);
    }
    return join(words, " ");
}

std::string number_to_words(std::int64_t n) {
    // plain_words finds no step and no last group in zero and would return no words.
    if (n == 0) return "zero";
    // Negating in the unsigned type reads the most negative value as 2^63.
    const std::uint64_t magnitude =
        n < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    std::string words = plain_words(magnitude);
    return n < 0 ? "minus " + words : words;
}

// Only the last group takes "and", and only between its hundred and the rest: 105105 is "one
// hundred five thousand one hundred and five", while 1005 is "one thousand five".
std::string number_to_words_and(unsigned __int128 n) {
    if (n == 0) return "zero";
    unsigned __int128 rest = 0;
    std::vector<std::string> parts = scale_parts(n, rest);
    const auto r = static_cast<std::uint32_t>(rest);
    if (r >= 100 && r % 100 != 0) {
        parts.push_back(std::string(ONES_WORDS[r / 100]) + " hundred and " + chunk_to_words(r % 100));
    } else if (r >= 100) {
        parts.push_back(std::string(ONES_WORDS[r / 100]) + " hundred");
    } else if (r > 0) {
        parts.push_back(chunk_to_words(r));
    }
    return join(parts, " ");
}

std::string spell_digits(std::string_view text) { return join(digit_words(text), " "); }

// Changes only the last word: "twenty one" becomes "twenty first". A last word that is not in the
// table gets "th", as in "zeroth".
std::string to_ordinal_words(std::string_view cardinal_words) {
    const std::vector<std::string_view> words = split_whitespace(cardinal_words);
    if (words.empty()) return std::string(cardinal_words);
    for (const OrdinalForm& form : kOrdinalForms) {
        if (words.back() != form.cardinal) continue;
        if (words.size() == 1) return std::string(form.ordinal);
        std::vector<std::string_view> head(words.begin(), words.end() - 1);
        return join(head, " ") + " " + std::string(form.ordinal);
    }
    return std::string(cardinal_words) + "th";
}

std::string ordinal_words(std::int64_t n) { return to_ordinal_words(number_to_words(n)); }

// Built on the first call and never deleted, so the returned reference stays valid until the
// program ends.
const std::unordered_map<std::string_view, std::int64_t>& ONES_VALUES() {
    static const auto* const values = [] {
        auto* map = new std::unordered_map<std::string_view, std::int64_t>();
        for (std::int64_t i = 0; i < 20; ++i) map->emplace(ONES_WORDS[i], i);
        return map;
    }();
    return *values;
}

const std::unordered_map<std::string_view, std::int64_t>& TENS_VALUES() {
    static const auto* const values = [] {
        auto* map = new std::unordered_map<std::string_view, std::int64_t>();
        // Index 0 is twenty and index 7 is ninety, hence the shift by two.
        for (std::int64_t i = 0; i < 8; ++i) map->emplace(TENS_WORDS[i], (i + 2) * 10);
        return map;
    }();
    return *values;
}

// Also holds words that the speaking functions do not produce, such as lakh and crore. The values
// are 128-bit because sextillion, 10^21, exceeds 64 bits; its factor is cast before the
// multiplication, which would otherwise wrap.
const std::unordered_map<std::string_view, __int128>& SCALE_VALUES() {
    static const auto* const values = new std::unordered_map<std::string_view, __int128>{
        {"hundred", 100},
        {"thousand", 1000},
        {"million", 1'000'000},
        {"billion", 1'000'000'000},
        {"trillion", 1'000'000'000'000},
        {"quadrillion", 1'000'000'000'000'000},
        {"quintillion", static_cast<__int128>(kQuintillion)},
        {"sextillion", static_cast<__int128>(kQuintillion) * 1000},
        {"lakh", 100'000},
        {"crore", 10'000'000},
    };
    return *values;
}

}  // namespace textproc::tn::en
