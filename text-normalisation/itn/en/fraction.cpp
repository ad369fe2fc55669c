#include "text-normalisation/itn/en/fraction.h"

#include <cstdint>
#include <vector>

#include "text-normalisation/itn/en/cardinal.h"
#include "text-normalisation/itn/en/ordinal.h"
#include "text-normalisation/text_routines.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::itn::en::fraction {

namespace {

struct Denominator {
    std::int64_t value;
    bool plural;
};

// The ordinal word values from "third" on; "first" and "second" name no denominator, and
// "hundredth" and larger only count as one in the plural ("five hundredths", not "one hundredth").
std::optional<std::int64_t> stem_value(std::string_view stem, bool plural) {
    for (const auto* values : {&ordinal::ORDINAL_ONES_VALUES(), &ordinal::ORDINAL_TENS_VALUES()}) {
        const auto it = values->find(stem);
        if (it != values->end()) {
            if (it->second < 3) return std::nullopt;
            return it->second;
        }
    }
    if (!plural) return std::nullopt;
    const auto it = ordinal::ORDINAL_SCALE_VALUES().find(stem);
    if (it == ordinal::ORDINAL_SCALE_VALUES().end()) return std::nullopt;
    return it->second;
}

std::optional<Denominator> denominator(std::string_view word) {
    if (word == "half") return Denominator{2, false};
    if (word == "halves") return Denominator{2, true};
    if (word == "quarter") return Denominator{4, false};
    if (word == "quarters") return Denominator{4, true};
    const bool plural = word.ends_with('s');
    if (plural) word.remove_suffix(1);
    const auto value = stem_value(word, plural);
    if (!value) return std::nullopt;
    return Denominator{*value, plural};
}

}  // namespace

std::optional<std::string> parse(std::string_view text) {
    const std::string lower = ascii_lowercase(text);
    const std::vector<std::string_view> words = split_whitespace(lower);
    if (words.size() < 2) return std::nullopt;
    const auto denom = denominator(words.back());
    if (!denom) return std::nullopt;
    const std::vector<std::string_view> leading(words.begin(), words.end() - 1);
    // Only words that say one number: in "four and one third" the "and" is no part of it.
    const auto numerator = cardinal::read_number_phrase(join(leading, " "));
    if (!numerator || *numerator < 1) return std::nullopt;
    if (!denom->plural && *numerator != 1) return std::nullopt;
    return int128_to_string(*numerator) + "/" + std::to_string(denom->value);
}

}  // namespace textproc::itn::en::fraction
