#include "text-normalisation/tn/en/serial.h"

#include <array>
#include <cstdint>
#include <cstddef>
#include <utility>
#include <vector>

#include "text-normalisation/text_routines.h"
#include "text-normalisation/tn/en/address.h"
#include "text-normalisation/tn/en/cardinal.h"
#include "text-normalisation/tn/en/date.h"
#include "text-normalisation/tn/en/number_words.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::tn::en::serial {
namespace {

constexpr std::array<std::pair<char32_t, std::string_view>, 12> SERIAL_SYMBOL_WORDS = {{
    {U'#', "hash"},
    {U'$', "dollar"},
    {U'%', "percent"},
    {U'&', "and"},
    {U'*', "asterisk"},
    {U'+', "plus"},
    {U'=', "equals"},
    {U'@', "at"},
    {U'\u00a3', "pound"},
    {U'\u00a5', "yen"},
    {U'\u20a9', "won"},
    {U'\u20ac', "euro"},
}};

std::string_view symbol_word(char32_t c) {
    for (const auto& [symbol, word] : SERIAL_SYMBOL_WORDS) {
        if (symbol == c) return word;
    }
    return {};
}

bool is_separator(char32_t c) { return c == U'-' || c == U'/'; }

void append_piece(std::string& out, std::string_view piece) {
    if (!out.empty() && out.back() != '-' && out.back() != '/') out += ' ';
    out += piece;
}

// Short runs read as numbers; inside a code with letters a longer run reads as a number only
// when it is round ("X100"), since "X123" is a name, not a quantity.
bool reads_as_number(std::string_view run, bool chunk_has_letter) {
    if (run.front() == '0') return false;
    if (!chunk_has_letter) return run.size() <= 4;
    if (run.size() <= 2) return true;
    return run.find_first_not_of('0', 1) == std::string_view::npos;
}

// Digits and nothing else up to the first "/", then a single letter: "5/h".
std::optional<std::optional<std::string>> rate_shape(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    const std::string_view digits = text.substr(0, slash);
    if (!all_ascii_digits(digits) || text.size() != slash + 2 || !is_ascii_letter(text.back())) {
        return std::nullopt;
    }
    const auto value = parse_i64(digits);
    if (!value) return std::optional<std::string>{};
    std::string spoken = number_to_words(*value);
    spoken += " per ";
    spoken += ascii_uppercase(text.substr(slash + 1));
    return std::optional<std::string>{std::move(spoken)};
}

// A video resolution is said in pairs of digits, like a year: "720p" is "seven twenty p",
// "1080i" is "ten eighty i". Only the usual picture heights are taken for one.
std::optional<std::string> resolution(std::string_view text) {
    static constexpr std::uint32_t kHeights[] = {144, 240, 360, 480, 576, 720, 1080, 1440, 2160, 4320};
    if (text.size() < 4 || (text.back() != 'p' && text.back() != 'i')) return std::nullopt;
    const std::string_view digits = text.substr(0, text.size() - 1);
    if (!all_ascii_digits(digits) || digits.front() == '0') return std::nullopt;
    const auto value = parse_i64(digits);
    if (!value) return std::nullopt;
    for (std::uint32_t height : kHeights) {
        if (*value == height) return date::verbalize_year(height) + ' ' + text.back();
    }
    return std::nullopt;
}

// Three or four digits and one capital are a house or flat number, said in pairs like the
// number of an address: "221B" is "two twenty one B".
std::optional<std::string> lettered_house_number(std::string_view text) {
    if (text.size() < 4 || text.size() > 5 || text.back() < 'A' || text.back() > 'Z') return std::nullopt;
    const std::string_view digits = text.substr(0, text.size() - 1);
    if (!all_ascii_digits(digits) || digits.front() == '0') return std::nullopt;
    const auto value = parse_i64(digits);
    if (!value) return std::nullopt;
    return address::house_number_words(static_cast<std::uint32_t>(*value)) + ' ' + text.back();
}

// "1,000" and "12,345,678": one to three digits, then groups of three after commas.
bool is_grouped_number(std::string_view text) {
    const std::vector<std::string_view> groups = split_at(text, ",");
    if (groups.size() < 2 || groups.front().empty() || groups.front().size() > 3) return false;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (!all_ascii_digits(groups[i]) || (i > 0 && groups[i].size() != 3)) return false;
    }
    return true;
}

}  // namespace

bool speak_serial_chunk(std::string_view chunk, std::string& out) {
    bool has_letter = false;
    for (char c : chunk) has_letter = has_letter || is_ascii_letter(c);

    std::size_t pos = 0;
    // "#1", "item #5": a leading "#" before a number is said "number".
    if (chunk.size() >= 2 && chunk.front() == '#' && is_ascii_digit(chunk[1])) {
        append_piece(out, "number");
        pos = 1;
    }
    while (pos < chunk.size()) {
        const char c = chunk[pos];
        if (is_ascii_letter(c) || is_ascii_digit(c)) {
            const bool letters = is_ascii_letter(c);
            const std::size_t start = pos;
            while (pos < chunk.size() && (letters ? is_ascii_letter(chunk[pos]) : is_ascii_digit(chunk[pos]))) ++pos;
            const std::string_view run = chunk.substr(start, pos - start);
            if (letters) {
                append_piece(out, run);
                continue;
            }
            const auto value = parse_i64(run);
            if (!value) return false;
            append_piece(out, reads_as_number(run, has_letter) ? number_to_words(*value) : spell_digits(run));
            continue;
        }
        const std::string_view word = symbol_word(next_scalar(chunk, pos));
        if (word.empty()) return false;
        append_piece(out, word);
    }
    return true;
}

std::optional<std::string> parse(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    // "#1,000 prize": "number" before a number written in groups of three.
    if (text.size() > 2 && text.front() == '#' && is_grouped_number(text.substr(1))) {
        if (auto number = cardinal::parse(text.substr(1))) return "number " + *number;
    }

    bool has_digit = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const char byte = text[pos];
        const char32_t c = next_scalar(text, pos);
        has_digit = has_digit || is_ascii_digit(byte);
        if (c < 0x80 && (is_ascii_letter(byte) || is_ascii_digit(byte))) continue;
        if (is_separator(c) || !symbol_word(c).empty()) continue;
        return std::nullopt;
    }
    if (!has_digit) return std::nullopt;

    if (auto rate = rate_shape(text)) return *rate;
    if (auto height = resolution(text)) return height;
    if (auto house = lettered_house_number(text)) return house;

    // Every input holds a digit and the spoken form none, so the result always differs from it.
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '-' && text[i] != '/') continue;
        if (!speak_serial_chunk(text.substr(start, i - start), out)) return std::nullopt;
        if (i < text.size()) out += text[i];
        start = i + 1;
    }
    return out;
}

}  // namespace textproc::tn::en::serial
