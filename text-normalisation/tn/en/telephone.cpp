/*
 * Reads a telephone number aloud by trying two forms in turn. A text with a hyphen is first tried
 * as a vanity number, whose digit pieces are read as whole numbers; if that is refused, the same
 * trimmed text goes on to the digit form. The digit form checks the characters, has
 * phone_digit_groups cut the text into groups, and spells each group digit by digit.
 */
#include "text-normalisation/tn/en/telephone.h"

#include <charconv>
#include <cstdint>
#include <system_error>

#include "text-normalisation/text_routines.h"
#include "text-normalisation/tn/en/decimal.h"
#include "text-normalisation/tn/en/number_words.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::tn::en::telephone {
namespace {

bool is_group_separator(char c) { return c == ' ' || c == '(' || c == ')' || c == '-' || c == '.'; }

// True for an empty text, so vanity_form has to refuse empty pieces before it asks.
template <typename Predicate>
bool all_of(std::string_view text, Predicate predicate) {
    for (char c : text)
        if (!predicate(c)) return false;
    return true;
}

// "1-800-FLOWERS" → "one, eight hundred, FLOWERS". None when the text is no vanity number, so
// that the digit form gets its turn.
std::optional<std::string> vanity_form(std::string_view text) {
    // Views into `text`, one more than there are dashes. Empty pieces are kept so that a doubled
    // or trailing dash is noticed: "1--800-FLOWERS" gives "1", "", "800", "FLOWERS" and is
    // refused.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t dash = text.find('-', start);
        pieces.push_back(text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    if (pieces.size() < 3) return std::nullopt;
    for (char c : text)
        if (c >= 'a' && c <= 'z') return std::nullopt;

    bool any_digits = false;
    bool any_letters = false;
    for (auto piece : pieces) {
        if (piece.empty()) return std::nullopt;
        if (all_of(piece, is_ascii_digit))
            any_digits = true;
        else if (all_of(piece, is_ascii_letter))
            any_letters = true;
        else
            return std::nullopt;
    }
    // Digits alone must fall through to the digit form, or "1-800-356-9377" would say "eight
    // hundred" instead of "eight zero zero".
    if (!any_digits || !any_letters) return std::nullopt;

    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto piece = pieces[i];
        const bool last = i + 1 == pieces.size();
        // The first character settles the kind, since the loop above let through only pieces made
        // wholly of digits or wholly of letters.
        if (is_ascii_digit(piece.front())) {
            std::int64_t value = 0;
            const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
            if (error != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
            out += number_to_words(value);
            if (!last) out += ", ";
        } else {
            out += piece;
            if (!last) out += ' ';
        }
    }
    return out;
}

std::optional<std::string> digit_form(std::string_view text) {
    // Has to come before the counting: "10.0.19041" has eight digits and dots, enough to pass as a
    // telephone number below.
    if (decimal::is_version_number(text)) return std::nullopt;
    std::size_t digits = 0;
    bool any_separator = false;
    for (char c : text) {
        if (is_ascii_digit(c))
            ++digits;
        else if (is_group_separator(c))
            any_separator = true;
        else if (c != '+')
            return std::nullopt;
    }
    if (digits < 7 || !any_separator) return std::nullopt;
    // A number ends on a digit: a separator after it belongs to the sentence ("Call 555-1234.").
    if (!is_ascii_digit(text.back())) return std::nullopt;

    std::vector<std::string> parts;
    std::vector<std::string> groups;
    if (text.front() == '+') {
        std::string_view rest = text.substr(1);
        std::size_t pos = 0;
        while (pos < rest.size()) {
            std::size_t next = pos;
            if (!is_white_space(next_scalar(rest, next))) break;
            pos = next;
        }
        groups = phone_digit_groups(rest.substr(pos));
        // "plus" is joined to the first group, not added as a part of its own, so no comma follows
        // it: "+1 555" starts "plus one, five five five".
        for (std::size_t i = 0; i < groups.size(); ++i)
            parts.push_back((i == 0 ? "plus " : "") + join(digit_words(groups[i]), " "));
    } else {
        groups = phone_digit_groups(text);
        for (const auto& group : groups) parts.push_back(join(digit_words(group), " "));
    }
    if (parts.empty()) return std::nullopt;
    return join(parts, ", ");
}

}  // namespace

std::vector<std::string> phone_digit_groups(std::string_view text) {
    std::vector<std::string> groups;
    std::string current;
    for (char c : text) {
        if (is_ascii_digit(c)) {
            current += c;
        } else if (is_group_separator(c) && !current.empty()) {
            // The check for a non-empty run above keeps neighbouring separators, such as ") " in
            // "(555) 123-4567", from adding empty groups.
            groups.push_back(std::move(current));
            // A moved-from string has unspecified content, so it is cleared before the next group
            // is collected.
            current.clear();
        }
    }
    // The last group usually has no separator behind it to close it.
    if (!current.empty()) groups.push_back(std::move(current));
    return groups;
}

std::optional<std::string> parse(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    if (text.find('-') != std::string_view::npos)
        if (auto vanity = vanity_form(text)) return vanity;
    return digit_form(text);
}

}  // namespace textproc::tn::en::telephone
