/*
 * Turns the spoken name of a punctuation mark into the mark by comparing the trimmed, lower-cased
 * text with a fixed table.
 */
#include "text-normalisation/itn/en/punctuation.h"

#include <array>
#include <utility>

#include "text-normalisation/unicode_text.h"

namespace textproc::itn::en::punctuation {

namespace {

// Several names may share one mark, but each name appears once. The array size has to match the
// number of rows: a larger size would append empty rows, and an empty text would then match one of
// them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 38> PUNCTUATION_NAMES{{
    {"exclamation point", "!"},
    {"exclamation mark", "!"},
    {"question mark", "?"},
    {"open parenthesis", "("},
    {"close parenthesis", ")"},
    {"left parenthesis", "("},
    {"right parenthesis", ")"},
    {"open bracket", "["},
    {"close bracket", "]"},
    {"left bracket", "["},
    {"right bracket", "]"},
    {"open brace", "{"},
    {"close brace", "}"},
    {"left brace", "{"},
    {"right brace", "}"},
    {"double quote", "\""},
    {"single quote", "'"},
    {"forward slash", "/"},
    {"back slash", "\\"},
    {"period", "."},
    {"dot", "."},
    {"comma", ","},
    {"colon", ":"},
    {"semicolon", ";"},
    {"hyphen", "-"},
    {"dash", "-"},
    {"ellipsis", "..."},
    {"ampersand", "&"},
    {"asterisk", "*"},
    {"at sign", "@"},
    {"hash", "#"},
    {"percent", "%"},
    {"plus", "+"},
    {"equals", "="},
    {"tilde", "~"},
    {"underscore", "_"},
    {"pipe", "|"},
    {"slash", "/"},
}};

}  // namespace

std::optional<std::string> parse(std::string_view text) {
    // Trimming removes only the outer white space. Two spaces inside "question  mark" remain, so
    // that text matches no row.
    const std::string name = unicode_lowercase(trim(text));
    for (const auto& [spoken, mark] : PUNCTUATION_NAMES) {
        if (name == spoken) return std::string(mark);
    }
    return std::nullopt;
}

}  // namespace textproc::itn::en::punctuation
