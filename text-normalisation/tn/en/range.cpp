#include "text-normalisation/tn/en/range.h"

#include <cstdint>
#include <utility>

#include "text-normalisation/text_routines.h"
#include "text-normalisation/tn/en/cardinal.h"
#include "text-normalisation/tn/en/date.h"
#include "text-normalisation/tn/en/measure.h"
#include "text-normalisation/tn/en/money.h"
#include "text-normalisation/tn/en/time.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::tn::en::range {

namespace {

struct Sides {
    std::string_view left;
    std::string_view right;
};

// Cut at the first `mark`, both sides trimmed. The marks are ASCII, so the cut never falls inside
// a multi-byte character.
std::optional<Sides> split_at(std::string_view text, char mark) {
    const std::size_t at = text.find(mark);
    if (at == std::string_view::npos) return std::nullopt;
    return Sides{trim(text.substr(0, at)), trim(text.substr(at + 1))};
}

bool both_filled(const Sides& sides) { return !sides.left.empty() && !sides.right.empty(); }

std::optional<std::string> joined(const std::optional<std::string>& left, std::string_view joint,
                                  const std::optional<std::string>& right) {
    if (!left || !right) return std::nullopt;
    return *left + std::string(joint) + *right;
}

bool starts_with_currency_sign(std::string_view side) {
    std::size_t pos = 0;
    switch (next_scalar(side, pos)) {
        case U'$': case U'\u00A3': case U'\u00A5': case U'\u20A9': case U'\u20AC': return true;
        default: return false;
    }
}

// "1980s", "'90s": digits (after one optional apostrophe) and a final "s".
bool is_decade_shaped(std::string_view side) {
    if (side.empty() || side.back() != 's') return false;
    std::string_view digits = side.substr(0, side.size() - 1);
    if (!digits.empty() && digits.front() == '\'') digits.remove_prefix(1);
    return !digits.empty() && all_ascii_digits(digits);
}

std::optional<std::string> four_digit_year(std::string_view side) {
    if (side.size() != 4 || !all_ascii_digits(side)) return std::nullopt;
    const auto value = static_cast<std::uint32_t>(*parse_i64(side));
    return date::verbalize_year(value);
}

std::optional<std::string> hyphen_range(const Sides& sides) {
    if (starts_with_currency_sign(sides.left) && starts_with_currency_sign(sides.right))
        return joined(money::parse(sides.left), " to ", money::parse(sides.right));

    if (auto left = time::parse(sides.left)) {
        if (auto right = time::parse(sides.right)) return *left + " to " + *right;
    }

    if (auto measure = measure::parse(sides.right)) return joined(cardinal::parse(sides.left), " to ", measure);

    if (is_decade_shaped(sides.left) && is_decade_shaped(sides.right))
        return joined(date::parse(sides.left), " to ", date::parse(sides.right));

    if (all_ascii_digits(sides.right)) {
        if (auto left_year = four_digit_year(sides.left)) {
            auto right = four_digit_year(sides.right);
            if (!right) right = cardinal::parse(sides.right);
            return joined(left_year, " to ", right);
        }
    }

    return joined(cardinal::parse(sides.left), " to ", cardinal::parse(sides.right));
}

// "555-1234": three digits and four is a local telephone number, not a range.
bool is_local_telephone_number(std::string_view text) {
    return text.size() == 8 && text[3] == '-' && all_ascii_digits(text.substr(0, 3)) &&
           all_ascii_digits(text.substr(4));
}

}  // namespace

std::optional<std::string> parse(std::string_view text) {
    text = trim(text);

    constexpr std::string_view MID = "mid-";
    if (text.substr(0, MID.size()) == MID) {
        if (auto date = date::parse(text.substr(MID.size()))) return "mid " + *date;
        return std::nullopt;
    }

    // A "+" between two filled sides is taken as a sum or nothing at all.
    if (auto plus = split_at(text, '+'); plus && both_filled(*plus))
        return joined(cardinal::parse(plus->left), " plus ", cardinal::parse(plus->right));

    // "3x5" between numbers is a size, said "three by five".
    if (auto times = split_at(text, 'x'); times && both_filled(*times)) {
        if (auto spoken = joined(cardinal::parse(times->left), " by ", cardinal::parse(times->right))) return spoken;
    }

    if (is_local_telephone_number(text)) return std::nullopt;
    // Only the ASCII hyphen-minus marks a range; other dashes are left to the other rules.
    const auto hyphen = split_at(text, '-');
    if (!hyphen || !both_filled(*hyphen)) return std::nullopt;
    return hyphen_range(*hyphen);
}

}  // namespace textproc::tn::en::range
