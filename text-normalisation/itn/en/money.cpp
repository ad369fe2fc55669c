/*
 * Writes spoken sums in dollars, cents, won, yen and yuan with digits and signs. The entry point
 * lowercases the text and tries a fixed series of forms, from scaled sums ("five million dollars")
 * to bare cents, and the first that yields a result wins. A form returns nothing both when its
 * pattern is absent and when its number cannot be read, so later forms still get their turn. Whole
 * numbers pass through one 64-bit bounded reader, while decimals are spelled digit by digit and
 * kept as text.
 */
#include "text-normalisation/itn/en/money.h"

#include <array>
#include <limits>
#include <vector>

#include "text-normalisation/itn/en/cardinal.h"
#include "text-normalisation/text_routines.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::itn::en::money {

namespace {

// These words stay words in the output. Smaller scales are worked into the number instead: "five
// thousand dollars" becomes "$5000".
constexpr std::array<std::string_view, 3> kScaleWords = {"trillion", "billion", "million"};

// One currency that can follow a scale word; its ending starts with a space so that the built
// suffix has one between the two words.
struct ScaledCurrency {
    std::string_view ending;  // after the scale word
    std::string_view sign;    // empty for yuan, which is written after the amount
};

constexpr std::array<ScaledCurrency, 3> kScaledCurrencies = {{
    {" won", "₩"},
    {" yen", "¥"},
    {" yuan", ""},
}};

// Amounts are written as signed 64-bit numbers; a reading beyond that range is no amount, rather
// than one printed wrongly.
std::optional<std::int64_t> to_i64(std::optional<__int128> value) {
    // Absence is tested first, because the comparisons read the value. Both 64-bit limits
    // themselves are accepted, and the cast below cannot lose anything after this check.
    if (!value || *value > std::numeric_limits<std::int64_t>::max() ||
        *value < std::numeric_limits<std::int64_t>::min()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*value);
}

std::optional<std::int64_t> read_cardinal(std::string_view words) {
    // Only words that say one number: "five and ten" is neither 15 nor 510.
    return to_i64(cardinal::read_number_phrase(words));
}

// Accepts one to nine only. Zero is refused because the result is used as a count of hundreds.
std::optional<int> single_digit_word(std::string_view word) {
    const auto digit = cardinal::digit_word(word);
    if (!digit || *digit == 0) return std::nullopt;
    return digit;
}

// Cents with at least two digits: 5 → "05".
std::string cents_text(std::int64_t cents) {
    std::string text = std::to_string(cents);
    if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
    return text;
}

// Text without the suffix comes back unchanged, so calls can be nested.
std::string_view without_suffix(std::string_view text, std::string_view suffix) {
    if (text.ends_with(suffix)) text.remove_suffix(suffix.size());
    return text;
}

// "ten million yen" → "¥10 million", "two point five million yuan" → "2.5 million yuan".
std::optional<std::string> scaled_foreign(std::string_view l) {
    // Builds each ending, such as " million yen", and compares it with the end of the text. At
    // most one can match, so a match with an unreadable amount returns at once.
    for (const ScaledCurrency& currency : kScaledCurrencies) {
        for (std::string_view scale : kScaleWords) {
            const std::string suffix = " " + std::string(scale) + std::string(currency.ending);
            if (!l.ends_with(suffix)) continue;
            const std::string_view amount = l.substr(0, l.size() - suffix.size());
            // An empty sign selects the yuan layout below, with the currency name last. Currencies
            // with a sign go straight to read_cardinal; the split at "point" is made for yuan
            // alone.
            if (!currency.sign.empty()) {
                const auto n = read_cardinal(amount);
                if (!n) return std::nullopt;
                return std::string(currency.sign) + std::to_string(*n) + " " + std::string(scale);
            }
            if (amount.find(" point ") != std::string_view::npos) {
                const auto pieces = split_at(amount, " point ");
                // Anything other than exactly two pieces drops through to read_cardinal with the
                // whole amount.
                if (pieces.size() == 2) {
                    const auto n = read_cardinal(pieces[0]);
                    const auto f = digit_words_to_string(pieces[1]);
                    if (!n || !f) return std::nullopt;
                    return std::to_string(*n) + "." + *f + " " + std::string(scale) + " yuan";
                }
            }
            const auto n = read_cardinal(amount);
            if (!n) return std::nullopt;
            return std::to_string(*n) + " " + std::string(scale) + " yuan";
        }
    }
    return std::nullopt;
}

// "five million dollars" → "$5 million"; the scale word keeps the casing it was spoken with.
std::optional<std::string> scaled_dollars(std::string_view t, std::string_view l) {
    // Both arguments must be the same text, byte for byte in length, with the second lowercased:
    // matching uses the second, and the scale word is cut from the first.
    for (std::string_view scale : kScaleWords) {
        const std::string suffix = " " + std::string(scale) + " dollars";
        if (!l.ends_with(suffix)) continue;
        // The added one skips the suffix's leading space. For "five Million dollars" the length is
        // 20 and the suffix 16, so the cut starts at 5 and takes "Million".
        const std::string written_scale(t.substr(t.size() - suffix.size() + 1, scale.size()));
        const std::string_view amount = l.substr(0, l.size() - suffix.size());
        if (amount.find(" point ") != std::string_view::npos) {
            const auto pieces = split_at(amount, " point ");
            if (pieces.size() != 2) return std::nullopt;
            const auto n = read_cardinal(pieces[0]);
            const auto f = digit_words_to_string(pieces[1]);
            if (!n || !f) return std::nullopt;
            return "$" + std::to_string(*n) + "." + *f + " " + written_scale;
        }
        const auto n = read_cardinal(amount);
        if (!n) return std::nullopt;
        return "$" + std::to_string(*n) + " " + written_scale;
    }
    return std::nullopt;
}

// "one point two five dollars" → "$1.25", "point five dollars" → "$.5".
std::optional<std::string> fractional_dollars(std::string_view l) {
    // Runs after the scaled forms, so the words after "point" are expected to be digits only, with
    // no scale word among them.
    if (l.size() >= 8 && l.ends_with(" dollars") && l.find(" point ") != std::string_view::npos) {
        const std::string_view before = l.substr(0, l.size() - 8);
        // Searched again without the ending, because " point " and " dollars" can share a space:
        // "five point dollars" passes the test above but has no digits, and is not found here.
        const std::size_t at = before.find(" point ");
        if (at != std::string_view::npos) {
            const std::string_view whole = before.substr(0, at);
            std::string n;
            if (!whole.empty()) {
                const auto value = read_cardinal(whole);
                if (!value) return std::nullopt;
                n = std::to_string(*value);
            }
            // Seven is the length of " point " with both spaces.
            const auto f = digit_words_to_string(before.substr(at + 7));
            if (!f) return std::nullopt;
            return "$" + n + "." + *f;
        }
    }
    // Fourteen is "point " plus " dollars". In the 13 characters of "point dollars" the two
    // overlap by a space, and the length computed below would wrap around.
    if (l.size() >= 14 && l.starts_with("point ") && l.ends_with(" dollars")) {
        const auto f = digit_words_to_string(l.substr(6, l.size() - 6 - 8));
        if (!f) return std::nullopt;
        return "$." + *f;
    }
    return std::nullopt;
}

// Both parts must be readable or there is no result. Cents are padded, so five dollars and five
// cents is "$5.05" and not "$5.5".
std::optional<std::string> dollars_point_cents(std::string_view dollars, std::string_view cents_words) {
    const auto n = read_cardinal(dollars);
    const auto c = read_cardinal(cents_words);
    if (!n || !c) return std::nullopt;
    return "$" + std::to_string(*n) + "." + cents_text(*c);
}

std::string_view cents_amount(std::string_view after) {
    return without_suffix(without_suffix(after, " cents"), " cent");
}

// "five dollars and twenty cents", "five dollars twenty five" → "$5.20", "$5.25".
std::optional<std::string> dollars_and_cents(std::string_view l) {
    // The longest marker must stand first: " dollars and " also occurs inside it and would leave
    // "five united states" as the dollar amount.
    for (std::string_view marker : {" united states dollars and ", " dollar and ", " dollars and "}) {
        const std::size_t at = l.find(marker);
        if (at == std::string_view::npos) continue;
        const std::string_view after = l.substr(at + marker.size());
        // Without a cents word the text is not refused yet; the looser form below may still take
        // it.
        if (!after.ends_with(" cents") && !after.ends_with(" cent")) continue;
        return dollars_point_cents(l.substr(0, at), cents_amount(after));
    }
    // The closing space requires words after "dollars", so a plain "five dollars" is left to
    // whole_dollars.
    constexpr std::string_view kMarker = " dollars ";
    const std::size_t at = l.find(kMarker);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view dollars = l.substr(0, at);
    std::string_view after = l.substr(at + kMarker.size());
    if (after.starts_with("and ")) after.remove_prefix(4);  // "five dollars and twenty"
    if (after.ends_with(" cents")) return dollars_point_cents(dollars, cents_amount(after));
    const auto n = read_cardinal(dollars);
    const auto c = read_cardinal(after);
    // With no cents word to confirm the meaning, the tail counts as cents only from 1 to 99. "five
    // dollars two hundred" therefore gives nothing.
    if (!n || !c || *c < 1 || *c > 99) return std::nullopt;
    return "$" + std::to_string(*n) + "." + cents_text(*c);
}

std::optional<std::string> whole_dollars(std::string_view l) {
    if (l == "one dollar") return "$1";
    std::string_view amount;
    // The singular is accepted after other amounts too, so "five dollar" gives "$5". The 7 and 8
    // cut below are the lengths of the two endings with their space.
    if (l.ends_with(" dollar")) {
        amount = l.substr(0, l.size() - 7);
    } else if (l.ends_with(" dollars")) {
        amount = l.substr(0, l.size() - 8);
    } else {
        return std::nullopt;
    }
    // Uses the wider money reading and not read_cardinal, so "five twenty dollars" gives "$520".
    const auto n = money_words_to_number(amount);
    if (!n) return std::nullopt;
    return "$" + std::to_string(*n);
}

// Amounts under "cents" are written as a part of a dollar: "fifty cents" gives "$0.50" and "five
// cents" gives "$0.05". In the singular only "one cent" is known.
std::optional<std::string> cents_only(std::string_view l) {
    if (l == "one cent") return "$0.01";
    if (!l.ends_with(" cents")) return std::nullopt;
    const auto c = read_cardinal(l.substr(0, l.size() - 6));
    if (!c) return std::nullopt;
    return "$0." + cents_text(*c);
}

}  // namespace

// Each word must be a single digit, so "two five" gives "25" but "twenty five" gives nothing. The
// result is text and not a number, which keeps leading zeros: "zero five" is "05". No words at all
// give an empty string, not a missing value.
std::optional<std::string> digit_words_to_string(std::string_view words) {
    std::string digits;
    for (std::string_view word : split_whitespace(words)) {
        const auto digit = cardinal::digit_word(word);
        if (!digit) return std::nullopt;
        digits.push_back(static_cast<char>('0' + *digit));
    }
    return digits;
}

// Tries three readings in order: a digit followed by a two-digit count, a normal number, and a
// count of hundreds. Nothing is returned when none fits.
std::optional<std::int64_t> money_words_to_number(std::string_view words) {
    const std::vector<std::string_view> parts = split_whitespace(words);
    // "five twenty" → 520: a digit word, then a count of 10 to 99.
    if (parts.size() >= 2) {
        if (const auto first = single_digit_word(parts[0])) {
            const std::vector<std::string_view> rest(parts.begin() + 1, parts.end());
            // The rest may be several words: "two twenty five" gives 2 and 25, so 225.
            const auto second = read_cardinal(join(rest, " "));
            // The range keeps ordinary numbers out of this reading: in "one five" the rest is
            // below 10, and a rest of 100 or more does not fit in the last two digits.
            if (second && *second >= 10 && *second <= 99) return *first * 100 + *second;
        }
    }
    if (const auto n = read_cardinal(join(parts, " "))) return n;
    // "oh five hundred" → 500. Only a count of hundreds below one hundred, and only when the words
    // are no cardinal as a whole: "one thousand two hundred" is 1200, not (one thousand two) × 100.
    if (parts.size() >= 2 && parts.back() == "hundred") {
        const std::vector<std::string_view> leading(parts.begin(), parts.end() - 1);
        // The count as digits too: "oh five hundred".
        const auto count = to_i64(cardinal::words_to_number(join(leading, " ")));
        if (count && *count >= 1 && *count <= 99) return *count * 100;
    }
    return std::nullopt;
}

std::optional<std::string> parse(std::string_view text) {
    const std::string_view t = trim(text);
    // ASCII folding keeps byte positions, so words can be cut from the text as written.
    const std::string lower = ascii_lowercase(t);
    // This is a view into the lowercased string, which must stay alive as a named variable until
    // the last form has run.
    const std::string_view l = lower;
    // Refused by hand, since whole_dollars would otherwise read the amount as 1 and write "$1".
    if (l == "one dollars") return std::nullopt;
    // The order matters from here on. The scaled forms go first because whole_dollars would also
    // accept "five million dollars" and write "$5000000".
    if (auto result = scaled_foreign(l)) return result;
    if (auto result = scaled_dollars(t, l)) return result;
    if (auto result = fractional_dollars(l)) return result;
    if (auto result = dollars_and_cents(l)) return result;
    if (auto result = whole_dollars(l)) return result;
    // Last in the series, so its missing result becomes the answer for text that fits no form.
    return cents_only(l);
}

}  // namespace textproc::itn::en::money
