#include "text-normalisation/tn/en/decimal.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "text-normalisation/tn/en/number_words.h"
#include "text-normalisation/text_routines.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::tn::en::decimal {

namespace {

struct ScaleWord {
    std::string_view word;
    std::size_t min_length;  // the text's length from which the ending is tested
};

// Tested in this order; the first ending with a number before it wins.
constexpr ScaleWord kScaleWords[] = {
    {"billion", 7},      {"million", 7},      {"trillion", 8},
    {"quadrillion", 11}, {"quintillion", 11}, {"thousand", 8},
};

constexpr std::string_view kScaleLetters = "BGKMT";

// Written on the number ("2.5B", "1.5M", "300K") a letter is a scale of its own, spoken as
// its word; a single digit before it ("4K", "3M") is a name, left to the code rule.
constexpr struct {
    char letter;
    std::string_view word;
} kJoinedScales[] = {{'K', "thousand"}, {'M', "million"}, {'B', "billion"}};

struct Split {
    std::string_view number;
    std::string_view scale;  // empty without a scale
};

std::optional<Split> split_joined_scale(std::string_view text) {
    if (text.size() < 2 || !is_ascii_digit(text[text.size() - 2])) return std::nullopt;
    for (const auto& scale : kJoinedScales) {
        if (text.back() != scale.letter) continue;
        const std::string_view number = text.substr(0, text.size() - 1);
        const std::string_view digits = number.starts_with('-') ? number.substr(1) : number;
        const bool decimal = digits.find('.') != std::string_view::npos;
        if (!decimal && digits.size() < 2) return std::nullopt;
        // A whole number with a B is a house, flat or seat ("221B"); billions take a decimal
        // here ("2.5B") or a currency sign, which the money rule reads ("$5B").
        if (!decimal && scale.letter == 'B') return std::nullopt;
        return Split{number, scale.word};
    }
    return std::nullopt;
}

Split split_scale(std::string_view text) {
    for (const ScaleWord& scale : kScaleWords) {
        if (text.size() < scale.min_length || !text.ends_with(scale.word)) continue;
        const std::string_view number = trim(text.substr(0, text.size() - scale.word.size()));
        if (!number.empty()) return {number, scale.word};
    }
    // A letter counts only after a space: "1.5M" is no scaled number.
    if (text.size() >= 2 && kScaleLetters.find(text.back()) != std::string_view::npos &&
        text[text.size() - 2] == ' ') {
        const std::string_view number = trim(text.substr(0, text.size() - 1));
        if (!number.empty()) return {number, text.substr(text.size() - 1)};
    }
    return {text, {}};
}

std::optional<std::string> spoken_number(std::string_view number, bool scaled) {
    const std::size_t point = number.find('.');
    if (point == std::string_view::npos) {
        // A plain integer is the cardinal rule's, unless a scale makes it an amount.
        if (!scaled) return std::nullopt;
        const bool minus = number.starts_with('-');
        const std::string_view digits = minus ? number.substr(1) : number;
        if (digits.empty() || !all_ascii_digits(digits)) return std::nullopt;
        const auto value = parse_i64(digits);
        if (!value) return std::nullopt;
        return (minus ? "minus " : "") + number_to_words(*value);
    }

    std::string_view integer = number.substr(0, point);
    const std::string_view fraction = number.substr(point + 1);
    const bool minus = integer.starts_with('-');
    if (minus) integer.remove_prefix(1);
    if (!all_ascii_digits(integer)) return std::nullopt;
    if (fraction.empty() || !all_ascii_digits(fraction)) return std::nullopt;

    std::string spoken = minus ? "minus " : "";
    if (integer.empty()) {
        spoken += "point ";
    } else {
        const auto value = parse_i64(integer);
        if (!value) return std::nullopt;
        spoken += number_to_words(*value);
        spoken += " point ";
    }
    spoken += spell_digits(fraction);
    return spoken;
}

// The dotted groups of a version, or nothing when `text` is none.
std::optional<std::vector<std::string_view>> version_groups(std::string_view text) {
    std::vector<std::string_view> groups = split_at(trim(text), ".");
    if (groups.size() < 3) return std::nullopt;
    for (std::string_view group : groups) {
        if (group.empty() || !all_ascii_digits(group)) return std::nullopt;
    }
    const std::string_view first = groups.front();
    if (first.size() > 2 || (first.size() == 2 && first.front() == '0')) return std::nullopt;
    const bool north_american_phone =
        groups.size() == 4 && first.size() == 1 && groups[1].size() == 3 && groups[2].size() == 3 && groups[3].size() == 4;
    if (north_american_phone) return std::nullopt;
    return groups;
}

}  // namespace

bool is_version_number(std::string_view text) { return version_groups(text).has_value(); }

std::optional<std::string> parse_version(std::string_view text) {
    text = trim(text);
    // "v1.2.3": the letter is said before the version.
    std::string spoken;
    if (text.size() > 1 && (text.front() == 'v' || text.front() == 'V') && is_ascii_digit(text[1])) {
        spoken = text.substr(0, 1);
        spoken += ' ';
        text.remove_prefix(1);
    }
    const auto groups = version_groups(text);
    if (!groups) return std::nullopt;
    const auto major = parse_i64(groups->front());
    if (!major) return std::nullopt;
    spoken += number_to_words(*major);
    for (std::size_t i = 1; i < groups->size(); ++i) spoken += " point " + spell_digits((*groups)[i]);
    return spoken;
}

std::optional<std::string> parse(std::string_view text) {
    const std::string_view trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;
    const Split split = split_joined_scale(trimmed).value_or(split_scale(trimmed));
    auto spoken = spoken_number(split.number, !split.scale.empty());
    if (!spoken) return std::nullopt;
    if (!split.scale.empty()) {
        *spoken += ' ';
        *spoken += split.scale;
    }
    return spoken;
}

}  // namespace textproc::tn::en::decimal
