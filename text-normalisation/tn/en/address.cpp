/*
 * Turns a written US street address into spoken words, or returns nothing as soon as a token does
 * not fit. parse makes each comma a token of its own and moves one index through the tokens: house
 * number, optional direction, then street words up to the first suffix. is_place_rest then checks
 * the tail without producing output, and only once it agrees does a second loop speak the town,
 * state and ZIP code. The lookup tables are constants built on first use, and the house number
 * borrows its reading from the date code.
 */
#include "text-normalisation/tn/en/address.h"

#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "text-normalisation/text_routines.h"
#include "text-normalisation/tn/en/date.h"
#include "text-normalisation/tn/en/number_words.h"
#include "text-normalisation/tn/en/ordinal.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::tn::en::address {

namespace {

using WordMap = std::unordered_map<std::string_view, std::string_view>;

// Keys are lower case because parse lowercases a token before looking here. Spelled-out suffixes
// other than "way" are not keys, so "123 Main Street" finds no suffix and is declined.
const WordMap& STREET_SUFFIXES() {
    static const WordMap map{
        {"st", "Street"},   {"ave", "Avenue"},   {"blvd", "Boulevard"}, {"rd", "Road"},
        {"dr", "Drive"},    {"ln", "Lane"},      {"ct", "Court"},       {"pl", "Place"},
        {"cir", "Circle"},  {"way", "Way"},      {"pkwy", "Parkway"},   {"hwy", "Highway"},
        {"expy", "Expressway"}, {"sq", "Square"}, {"trl", "Trail"},     {"ter", "Terrace"},
    };
    return map;
}

// Matched exactly as written. "NE" is a key here and in US_STATES, and position decides between
// them: "12 NE Main St, Omaha, NE" gives "Northeast" before the street and "Nebraska" after it.
const WordMap& DIRECTIONS() {
    static const WordMap map{
        {"N", "North"},      {"S", "South"},      {"E", "East"},       {"W", "West"},
        {"NE", "Northeast"}, {"NW", "Northwest"}, {"SE", "Southeast"}, {"SW", "Southwest"},
    };
    return map;
}

const WordMap& US_STATES() {
    static const WordMap map{
        {"AL", "Alabama"},        {"AK", "Alaska"},       {"AZ", "Arizona"},        {"AR", "Arkansas"},
        {"CA", "California"},     {"CO", "Colorado"},     {"CT", "Connecticut"},    {"DE", "Delaware"},
        {"FL", "Florida"},        {"GA", "Georgia"},      {"HI", "Hawaii"},         {"ID", "Idaho"},
        {"IL", "Illinois"},       {"IN", "Indiana"},      {"IA", "Iowa"},           {"KS", "Kansas"},
        {"KY", "Kentucky"},       {"LA", "Louisiana"},    {"ME", "Maine"},          {"MD", "Maryland"},
        {"MA", "Massachusetts"},  {"MI", "Michigan"},     {"MN", "Minnesota"},      {"MS", "Mississippi"},
        {"MO", "Missouri"},       {"MT", "Montana"},      {"NE", "Nebraska"},       {"NV", "Nevada"},
        {"NH", "New Hampshire"},  {"NJ", "New Jersey"},   {"NM", "New Mexico"},     {"NY", "New York"},
        {"NC", "North Carolina"}, {"ND", "North Dakota"}, {"OH", "Ohio"},           {"OK", "Oklahoma"},
        {"OR", "Oregon"},         {"PA", "Pennsylvania"}, {"RI", "Rhode Island"},   {"SC", "South Carolina"},
        {"SD", "South Dakota"},   {"TN", "Tennessee"},    {"TX", "Texas"},          {"UT", "Utah"},
        {"VT", "Vermont"},        {"VA", "Virginia"},     {"WA", "Washington"},     {"WV", "West Virginia"},
        {"WI", "Wisconsin"},      {"WY", "Wyoming"},
    };
    return map;
}

// The result views the value stored in the map, not the key, so it stays valid when the key was a
// temporary string, as in the suffix lookup.
std::optional<std::string_view> lookup(const WordMap& map, std::string_view key) {
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (text.empty() || !all_ascii_digits(text)) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so the 64-bit value cannot wrap however long the run is:
        // 4294967295 passes and 4294967296 is refused.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }

bool is_capitalised(std::string_view token) { return !token.empty() && token[0] >= 'A' && token[0] <= 'Z'; }

// A word of a place name: a capital, then letters (any script), "'", "-" or ".".
bool is_place_word(std::string_view token) {
    if (!is_capitalised(token)) return false;
    for (char c : token) {
        // Where plain char is signed, a UTF-8 byte of "ü" is negative and would pass for less than
        // 0x80, so "Zürich" would be refused.
        const auto byte = static_cast<unsigned char>(c);
        if (!is_ascii_letter(c) && byte < 0x80 && c != '\'' && c != '-' && c != '.') return false;
    }
    return true;
}

bool is_zip_code(std::string_view token) { return token.size() == 5 && all_ascii_digits(token); }

// After the street: comma-separated groups of place words, the last of which may end in a state
// code and a ZIP code ("Springfield, IL 62704"). The address ends there: whatever follows is the
// sentence's, not the address's.
bool is_place_rest(const std::vector<std::string_view>& tokens, std::size_t i) {
    constexpr std::size_t kMostGroups = 3;
    std::size_t groups = 0;
    while (i < tokens.size()) {
        // Each group must open with a comma, and a fourth group is refused.
        if (tokens[i] != "," || ++groups > kMostGroups) return false;
        ++i;
        std::size_t words = 0;
        while (i < tokens.size() && tokens[i] != ",") {
            const std::string_view token = tokens[i];
            // Tested before is_place_word, which "IL" would also satisfy. A state code closes the
            // address: one ZIP code may follow and nothing else.
            if (US_STATES().count(token) != 0) {
                ++i;
                if (i < tokens.size() && is_zip_code(tokens[i])) ++i;
                return i == tokens.size();
            }
            // Without a state, a ZIP code needs a town word in its own group: ", Springfield
            // 62704" passes, but ", 62704" and ", Springfield, 62704" do not.
            if (is_zip_code(token) && words > 0) return i + 1 == tokens.size();
            if (!is_place_word(token)) return false;
            ++words;
            ++i;
        }
        // Two commas in a row, or a comma at the end, leave a group with no words.
        if (words == 0) return false;
    }
    return true;
}

}  // namespace

// House numbers are read like years, with "zero" for "oh": 305 → "three zero five".
std::string house_number_words(std::uint32_t number) {
    const std::string year = date::verbalize_year(number);
    // The words are views into year, so year must live until join has copied them.
    std::vector<std::string_view> words = split_whitespace(year);
    for (std::string_view& word : words) {
        if (word == "oh") word = "zero";
    }
    return join(words, " ");
}

std::optional<std::string> parse(std::string_view text) {
    text = trim(text);
    // An address opens on its house number.
    if (text.empty() || !is_ascii_digit(text.front()) || !is_ascii_alnum(text.back())) return std::nullopt;

    std::string spaced;
    for (char c : text) {
        if (c == ',') {
            spaced += " , ";
        } else {
            spaced += c;
        }
    }
    // The tokens point into spaced, which must stay unchanged from here to the end of the
    // function.
    const std::vector<std::string_view> tokens = split_whitespace(spaced);
    if (tokens.size() < 2) return std::nullopt;

    const auto house = parse_u32(tokens[0]);
    if (!house) return std::nullopt;
    std::vector<std::string> words{house_number_words(*house)};

    std::size_t i = 1;
    if (const auto direction = lookup(DIRECTIONS(), tokens[1])) {
        words.emplace_back(*direction);
        i = 2;
    }

    bool suffix_seen = false;
    for (; i < tokens.size(); ++i) {
        const std::string_view token = tokens[i];
        if (token == ",") return std::nullopt;
        // A suffix is written with a capital ("St", "ST"): "5 miles the other way" is no address.
        if (const auto suffix = lookup(STREET_SUFFIXES(), ascii_lowercase(token)); suffix && is_capitalised(token)) {
            words.emplace_back(*suffix);
            suffix_seen = true;
            ++i;
            // The first suffix ends the street. "12 St Marks Ave" stops at "St", and "Marks" is
            // then refused because a comma must come next.
            break;
        }
        if (auto spoken = ordinal::parse(token)) {
            words.push_back(std::move(*spoken));
        } else {
            words.emplace_back(token);
        }
    }
    if (!suffix_seen) return std::nullopt;
    // i is now just past the suffix. If no tokens are left, the check passes and the address is
    // the street alone.
    if (!is_place_rest(tokens, i)) return std::nullopt;

    for (; i < tokens.size(); ++i) {
        const std::string_view token = tokens[i];
        if (token == ",") {
            words.emplace_back(token);
        } else if (const auto state = lookup(US_STATES(), token)) {
            words.emplace_back(*state);
        } else if (token.size() == 5 && all_ascii_digits(token)) {
            words.push_back(spell_digits(token));
        } else {
            words.emplace_back(token);
        }
    }

    std::string out;
    for (const std::string& word : words) {
        // A comma attaches to the word before it, and the word after it gets the space: "Street,
        // Springfield".
        if (!out.empty() && word != ",") out += ' ';
        out += word;
    }
    return out;
}

}  // namespace textproc::tn::en::address
