/*
 * Speaks an equation by putting spaces around every operator, splitting at white space and wording
 * the tokens one by one. A single token that is neither an operator, a digit run nor a letter run
 * rejects the whole text. Only the presence of "=" is required; the order of operators and
 * operands is not checked, so "x=" gives "x equals".
 */
#include "text-normalisation/tn/en/math.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "text-normalisation/text_routines.h"
#include "text-normalisation/tn/en/number_words.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::tn::en::math {

namespace {

struct Operator {
    char token;
    std::string_view words;
};

// Also the order in which the operators get their spaces.
constexpr Operator OPERATORS[] = {
    {'=', "equals"}, {'+', "plus"}, {'-', "minus"}, {'*', "times"}, {'/', "divided by"},
};

std::string spaced_around(std::string_view text, char op) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == op) {
            out += ' ';
            out += c;
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// An empty token fails, although no character in it does.
bool all_of(std::string_view token, bool (*test)(char)) {
    for (char c : token)
        if (!test(c)) return false;
    return !token.empty();
}

}  // namespace

std::optional<std::string> parse(std::string_view text) {
    text = trim(text);
    if (text.find('=') == std::string_view::npos) return std::nullopt;

    std::string spaced(text);
    // "1-2=-1" turns into "1 - 2 =  - 1"; the doubled space vanishes in the split.
    for (const auto& op : OPERATORS) spaced = spaced_around(spaced, op.token);

    std::vector<std::string> spoken;
    for (std::string_view token : split_whitespace(spaced)) {
        if (token.size() == 1) {
            bool found = false;
            for (const auto& op : OPERATORS) {
                if (token[0] == op.token) {
                    spoken.emplace_back(op.words);
                    found = true;
                    break;
                }
            }
            if (found) continue;
        }
        // Digits and letters may not mix, so "2x" and "mc2" end in the rejection below. Leading
        // zeros are lost, and a number beyond 64 bits rejects the text.
        if (all_of(token, is_ascii_digit)) {
            const auto value = parse_i64(token);
            if (!value) return std::nullopt;
            spoken.push_back(number_to_words(*value));
        } else if (all_of(token, is_ascii_letter)) {
            spoken.emplace_back(token);
        } else {
            return std::nullopt;
        }
    }
    return join(spoken, " ");
}

}  // namespace textproc::tn::en::math
