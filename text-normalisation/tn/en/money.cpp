/*
 * Turns an amount that starts with a currency symbol into words by peeling the text from the
 * outside in: a leading minus sign, a unit after a slash, the symbol, then a scale word or letter.
 * The sign and slash steps call parse again on what is left. The core must consist of digits,
 * commas and dots, and is read as a scaled amount, a decimal or a whole number. A part that cannot
 * be read leaves the whole result empty, so no half-read amount comes out.
 */
#include "text-normalisation/tn/en/money.h"

#include <limits>

#include "text-normalisation/text_routines.h"
#include "text-normalisation/tn/en/number_words.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::tn::en::money {

namespace {

struct Currency {
    std::string_view singular;
    std::string_view plural;
    std::string_view minor_singular;
    std::string_view minor_plural;
};

struct CurrencySymbol {
    std::string_view prefix;
    Currency currency;
};

// "US$" before "$", or "US$5" would never be read as US dollars.
constexpr CurrencySymbol CURRENCY_SYMBOLS[] = {
    {"US$", {"us dollar", "us dollars", "cent", "cents"}},
    {"$", {"dollar", "dollars", "cent", "cents"}},
    {"\u20AC", {"euro", "euros", "cent", "cents"}},
    {"\u00A3", {"pound", "pounds", "penny", "pence"}},
    {"\u00A5", {"yen", "yen", "sen", "sen"}},
    {"\u20A9", {"won", "won", "jeon", "jeon"}},
};

// No word here is the ending of another, so their order does not affect which one matches. The
// match is case-sensitive: "$5 Million" is not read.
constexpr std::string_view SCALE_WORDS[] = {"trillion", "billion", "million", "thousand"};

struct Pair {
    std::string_view key;
    std::string_view word;
};

constexpr Pair SCALE_LETTERS[] = {{"b", "billion"}, {"m", "million"}, {"k", "thousand"}, {"t", "trillion"}};

constexpr Pair PER_UNITS[] = {{"d", "day"},   {"mo", "month"},   {"yr", "year"},  {"wk", "week"},
                              {"hr", "hour"}, {"sec", "second"}, {"min", "minute"}};

// Exact, case-sensitive match. The result views the table's own literal, not the key, so it may
// outlive the key.
std::optional<std::string_view> lookup(const Pair* begin, const Pair* end, std::string_view key) {
    for (const Pair* p = begin; p != end; ++p)
        if (p->key == key) return p->word;
    return std::nullopt;
}

// Signs and spaces are left out, so "$-5" and "$1 000" are turned away before any number is
// parsed.
bool is_amount_char(char c) { return (c >= '0' && c <= '9') || c == ',' || c == '.'; }

// True for empty text, so the callers rule that out first.
bool only_amount_chars(std::string_view text) {
    for (char c : text)
        if (!is_amount_char(c)) return false;
    return true;
}

std::string major_phrase(std::int64_t major, const Currency& currency) {
    if (major == 1) return "one " + std::string(currency.singular);
    return money_amount_words(major) + " " + std::string(currency.plural);
}

std::string minor_phrase(std::int64_t cents, const Currency& currency) {
    if (cents == 1) return "one " + std::string(currency.minor_singular);
    return money_amount_words(cents) + " " + std::string(currency.minor_plural);
}

// Speaks the number without "and", and with the plural even for one: "$105M" is "one hundred five
// million dollars", "$1M" is "one million dollars".
std::optional<std::string> read_scaled(std::string_view number, std::string_view scale, const Currency& currency) {
    const std::size_t dot = number.find('.');
    if (dot != std::string_view::npos) {
        // The whole part keeps its commas here and needs a digit, so "$1,000.5 million" and "$.5M"
        // give nothing.
        const auto integer = parse_i64(number.substr(0, dot));
        if (!integer) return std::nullopt;
        const std::string fraction = spell_digits(number.substr(dot + 1));
        // "point" with no digit after it is no reading at all ("$1.M").
        if (fraction.empty()) return std::nullopt;
        return number_to_words(*integer) + " point " + fraction + " " + std::string(scale) + " " +
               std::string(currency.plural);
    }
    const auto value = parse_i64(strip_commas(number));
    if (!value) return std::nullopt;
    return number_to_words(*value) + " " + std::string(scale) + " " + std::string(currency.plural);
}

// Expects a dot in the amount, which parse checks before the call. Once trailing zeros are
// dropped, one or two decimals are cents and three or more are spelled digit by digit: "$1.50"
// leaves "5" and has fifty cents, "$5.000" leaves nothing and is "five dollars", "$1.125" is "one
// point one two five dollars".
std::optional<std::string> read_decimal(std::string_view amount, const Currency& currency) {
    const std::size_t dot = amount.find('.');
    const std::string integer_digits = strip_commas(amount.substr(0, dot));
    const std::string_view fraction = amount.substr(dot + 1);
    std::string_view significant = fraction;
    while (!significant.empty() && significant.back() == '0') significant.remove_suffix(1);

    if (significant.size() >= 3) {
        // Spells the untrimmed fraction, so the zeros dropped for the length test are passed on:
        // "$1.1250" spells 1250, not 125.
        const std::string words = spell_digits(fraction);
        // A fraction of commas alone spells nothing; "point" would be left hanging.
        if (words.empty()) return std::nullopt;
        if (integer_digits.empty()) return "point " + words + " " + std::string(currency.plural);
        const auto value = parse_i64(integer_digits);
        if (!value) return std::nullopt;
        return money_amount_words(*value) + " point " + words + " " + std::string(currency.plural);
    }

    std::int64_t major = 0;
    if (!integer_digits.empty()) {
        const auto value = parse_i64(integer_digits);
        if (!value) return std::nullopt;
        major = *value;
    }
    std::int64_t cents = 0;
    if (significant.size() == 1) {
        // A comma or dot can stand here, as in "$1.,", and subtracting '0' from it would not give
        // a digit.
        if (significant[0] < '0' || significant[0] > '9') return std::nullopt;
        cents = (significant[0] - '0') * 10;  // ".5" is fifty cents
    } else if (significant.size() == 2) {
        const auto value = parse_i64(significant);
        if (!value) return std::nullopt;
        cents = *value;
    }

    if (major == 0) {
        if (cents == 0) return "zero " + std::string(currency.plural);
        return minor_phrase(cents, currency);
    }
    if (cents == 0) return major_phrase(major, currency);
    return major_phrase(major, currency) + " " + minor_phrase(cents, currency);
}

}  // namespace

// Puts "and" only into the last group below a thousand. 123456 splits into 123000 and 456, giving
// "one hundred twenty three thousand" and "four hundred and fifty six". Zero and negative numbers
// go to number_to_words and get no "and".
std::string money_amount_words(std::int64_t n) {
    if (n < 1) return number_to_words(n);
    if (n < 1000) return number_to_words_and(static_cast<unsigned __int128>(n));
    const std::int64_t rest = n % 1000;
    const std::string thousands = number_to_words(n - rest);
    if (rest == 0) return thousands;
    if (rest >= 100) return thousands + " " + number_to_words_and(static_cast<unsigned __int128>(rest));
    // A rest below 100 gets its "and" here, since number_to_words_and puts one only after a
    // hundred: 2000050 is "two million and fifty".
    return thousands + " and " + number_to_words(rest);
}

std::optional<std::string> parse(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;

    // "-$20" is a negative amount: "minus twenty dollars", the sign spoken before the money.
    // The amount must follow the sign at once, and only one sign is read: "-$-5" is no money.
    if (text.starts_with('-')) {
        const std::string_view rest = text.substr(1);
        if (rest.empty() || rest.front() == '-' || trim(rest).size() != rest.size()) return std::nullopt;
        if (auto amount = parse(rest)) return "minus " + *amount;
        return std::nullopt;
    }

    // "$15/hr": the part before the slash must be money on its own.
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        // An unknown unit falls through, and the slash then fails the amount check below, so
        // "$15/hour" gives nothing.
        const auto unit = lookup(std::begin(PER_UNITS), std::end(PER_UNITS), trim(text.substr(slash + 1)));
        if (unit) {
            if (auto amount = parse(trim(text.substr(0, slash))))
                return *amount + " per " + std::string(*unit);
        }
    }

    const Currency* currency = nullptr;
    std::string_view amount;
    for (const auto& symbol : CURRENCY_SYMBOLS) {
        if (text.starts_with(symbol.prefix)) {
            currency = &symbol.currency;
            amount = trim(text.substr(symbol.prefix.size()));
            break;
        }
    }
    if (currency == nullptr || amount.empty()) return std::nullopt;

    for (std::string_view scale : SCALE_WORDS) {
        if (!amount.ends_with(scale)) continue;
        const std::string_view number = trim_end(amount.substr(0, amount.size() - scale.size()));
        // Returns the answer of read_scaled even when it is empty, so an amount that fails with
        // its scale is not tried again in another way.
        if (!number.empty() && only_amount_chars(number)) return read_scaled(number, scale, *currency);
    }
    {
        const char last = amount.back();
        const char lowered = (last >= 'A' && last <= 'Z') ? static_cast<char>(last - 'A' + 'a') : last;
        if (const auto scale =
                lookup(std::begin(SCALE_LETTERS), std::end(SCALE_LETTERS), std::string_view(&lowered, 1))) {
            const std::string_view number = trim_end(amount.substr(0, amount.size() - 1));
            if (!number.empty() && only_amount_chars(number)) return read_scaled(number, *scale, *currency);
        }
    }

    if (!only_amount_chars(amount)) return std::nullopt;
    if (amount.find('.') != std::string_view::npos) return read_decimal(amount, *currency);
    const auto value = parse_i64(strip_commas(amount));
    if (!value) return std::nullopt;
    return money_amount_words(*value) + " " + std::string(*value == 1 ? currency->singular : currency->plural);
}

}  // namespace textproc::tn::en::money
