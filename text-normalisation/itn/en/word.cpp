#include "text-normalisation/itn/en/word.h"

#include <cstdint>
#include <limits>

#include "text-normalisation/itn/en/cardinal.h"
#include "text-normalisation/text_routines.h"

namespace textproc::itn::en::word {

namespace {

bool is_ascii_punctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

std::optional<std::string> letters_and_number(std::string_view text) {
    const auto words = split_whitespace(text);
    if (words.size() < 2) return std::nullopt;
    std::string letters;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i].size() != 1 || !is_ascii_letter(words[i][0])) return std::nullopt;
        letters += words[i];
    }
    // "a hundred" and "a thousand" are the article and a number, not a code "a100"; "a two" is "a2".
    if ((letters == "a" || letters == "A") && cardinal::is_number_phrase("a " + std::string(words.back()))) {
        return std::nullopt;
    }
    const auto n = cardinal::words_to_number(words.back());
    // A lone scale word can exceed 64 bits ("sextillion"); such a token is not written.
    if (!n || *n > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    return letters + int128_to_string(*n);
}

}  // namespace

std::optional<std::string> parse(std::string_view text) {
    if (auto token = letters_and_number(text)) return token;
    // An ASCII byte is a whole character, so dropping it never cuts a UTF-8 sequence.
    if (text.size() > 1 && is_ascii_punctuation(text.back())) {
        if (auto number = cardinal::parse_with(text.substr(0, text.size() - 1), cardinal::words_to_number)) {
            // A closing mark sits on its number as it is written ("25!"); other marks stand apart.
            const bool closing = std::string_view(",.?!:;").find(text.back()) != std::string_view::npos;
            return *number + (closing ? "" : " ") + text.back();
        }
    }
    return std::nullopt;
}

}  // namespace textproc::itn::en::word
