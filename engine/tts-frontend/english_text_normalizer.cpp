#include "engine/tts-frontend/english_text_normalizer.h"

#include <cctype>
#include <charconv>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include <unicode/uchar.h>

#include "engine/tts-frontend/say_as_interpreter.h"
#include "engine/tts-frontend/text_normalizer.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace coravox {
namespace EnglishTextNormalizer {
namespace {

using platform::Regex;
using platform::RegexOptions;

struct Patterns {
    std::shared_ptr<const Regex> parenthesisedRoman = Regex::compileFixed(
        R"((?<!\p{L})\(([ivx]{1,7}|[IVX]{1,7})\)(?![\p{L}0-9]))");
    std::shared_ptr<const Regex> listMarkerRoman = Regex::compileFixed(
        R"((^[ \t]*|[;:,.]\s)([ivx]{1,7}|[IVX]{1,7})(\)(?![\p{L}0-9])|\.(?=\s)))", RegexOptions::anchorsMatchLines);
    std::shared_ptr<const Regex> romanValue = Regex::compileFixed(R"(^(X{0,3})(IX|IV|V?I{0,3})$)");
    std::shared_ptr<const Regex> clockTime = Regex::compileFixed(
        R"((?<![A-Za-z0-9.,:])(1[0-2]|[1-9]):([0-5][0-9])\s*([AaPp])(?:\.[Mm]\.?|[Mm])(?![A-Za-z]))");
    std::shared_ptr<const Regex> decade = Regex::compileFixed(
        R"((?<![A-Za-z0-9.,:])'?([0-9]{4}|[0-9]{2})s(?![A-Za-z0-9]))");
    std::shared_ptr<const Regex> decimal = Regex::compileFixed(
        R"((?<![A-Za-z0-9.,:])([0-9]+)\.([0-9]+)(?![A-Za-z0-9])(?![.,:][0-9]))");
    std::shared_ptr<const Regex> digitOrdinal = Regex::compileFixed(
        R"((?<![A-Za-z0-9.,:])([0-9]+)(st|nd|rd|th)(?![A-Za-z]))");
    std::shared_ptr<const Regex> leadingZero = Regex::compileFixed(
        R"((?<![A-Za-z0-9.,:])(0[0-9]+)(?![A-Za-z0-9])(?![.,:][0-9]))");
    std::shared_ptr<const Regex> fourDigits = Regex::compileFixed(
        R"((?<![A-Za-z0-9.,:])([0-9]{4})(?![A-Za-z0-9])(?![.,:][0-9]))");
    std::shared_ptr<const Regex> digitRun = Regex::compileFixed(
        R"((?<![A-Za-z0-9.,:])([0-9]+)(?![A-Za-z0-9])(?![.,:][0-9]))");
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

const std::map<std::string, int, std::less<>>& romanUnitValues() {
    static const std::map<std::string, int, std::less<>> values{
        {"", 0},   {"I", 1},   {"II", 2},   {"III", 3},   {"IV", 4},
        {"V", 5},  {"VI", 6},  {"VII", 7},  {"VIII", 8},  {"IX", 9},
    };
    return values;
}

// The texts of a match's groups, read from the text it was found in; a group that took no part
// is empty.
using Groups = std::vector<std::string>;
using Rewrite = std::function<std::optional<std::string>(const Groups&)>;

Groups groupsOf(const platform::RegexMatch& match, std::u16string_view text) {
    Groups groups;
    groups.reserve(match.groups.size());
    for (std::size_t i = 0; i < match.groups.size(); ++i) groups.push_back(match.groupUtf8(text, i));
    return groups;
}

// One scan for all matches, then the output built front to back in one pass: the text between
// matches copied once, each match as written or rewritten.
std::u16string replaceMatches(const std::vector<platform::RegexMatch>& matches, std::u16string_view text,
                              const Rewrite& rewrite) {
    if (matches.empty()) return std::u16string(text);
    std::u16string out;
    out.reserve(text.size());
    std::size_t cursor = 0;
    for (const auto& match : matches) {
        const platform::Utf16Range range = match.range();
        const auto start = static_cast<std::size_t>(range.location);
        const auto end = static_cast<std::size_t>(range.end());
        out.append(text.substr(cursor, start - cursor));
        if (const auto replacement = rewrite(groupsOf(match, text))) {
            platform::appendUtf16(out, *replacement);
        } else {
            out.append(text.substr(start, end - start));
        }
        cursor = end;
    }
    out.append(text.substr(cursor));
    return out;
}

std::u16string replaceMatches(const Regex& pattern, std::u16string_view text, const Rewrite& rewrite) {
    return replaceMatches(pattern.matches(text), text, rewrite);
}

std::string say(std::string_view content, std::string_view interpretAs) {
    return SayAsInterpreter::interpret(content, interpretAs, std::nullopt);
}

std::string dashless(std::string text) {
    for (char& c : text) {
        if (c == '-') c = ' ';
    }
    return text;
}

bool containsNumberCharacter(std::string_view text) {
    bool ascii = true;
    for (const char c : text) {
        if (c >= '0' && c <= '9') return true;
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    if (ascii) return false;
    for (const char32_t c : platform::text::scalars(text)) {
        if (platform::text::isNumberScalar(c)) return true;
    }
    return false;
}

std::optional<std::int64_t> integerValue(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::string asciiUppercased(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::optional<platform::RegexMatch> romanValueMatch(std::string_view numeral) {
    return patterns().romanValue->firstMatch(platform::toUtf16(asciiUppercased(numeral)));
}

// A lone "(v)" or "(IV)" is too often a letter or a label; a lower-case "(i)" or "(ii)" is not.
bool isTrustedLoneRomanNumeral(std::string_view numeral) {
    if (platform::text::lowercased(numeral) != numeral) return false;
    if (numeral == "i") return true;
    return platform::text::graphemeCount(numeral) >= 2 && numeral.find_first_not_of('x') != std::string_view::npos;
}

std::optional<std::string> romanNumeralWords(std::string_view numeral, bool force) {
    if (!force && !isTrustedLoneRomanNumeral(numeral)) return std::nullopt;
    const auto match = romanValueMatch(numeral);
    if (!match) return std::nullopt;
    const std::u16string upper = platform::toUtf16(asciiUppercased(numeral));
    const auto tens = static_cast<int>(match->groupText(upper, 1).size());
    const auto units = romanUnitValues().find(match->groupUtf8(upper, 2));
    if (units == romanUnitValues().end()) return std::nullopt;
    const int value = 10 * tens + units->second;
    if (value < 1) return std::nullopt;
    std::string words = dashless(say(std::to_string(value), "cardinal"));
    if (containsNumberCharacter(words)) return std::nullopt;
    return words;
}

std::u16string expandRomanNumeralsUtf16(std::u16string_view text) {
    const Patterns& p = patterns();
    const auto parenthesised = p.parenthesisedRoman->matches(text);
    const auto listMarkers = p.listMarkerRoman->matches(text);
    std::size_t candidates = 0;
    for (const auto& match : parenthesised) candidates += romanValueMatch(match.groupUtf8(text, 1)) ? 1 : 0;
    for (const auto& match : listMarkers) candidates += romanValueMatch(match.groupUtf8(text, 2)) ? 1 : 0;
    if (candidates == 0) return std::u16string(text);

    // One candidate alone must look like a numeral by itself; several vouch for each other.
    const bool force = candidates != 1;
    const std::u16string withParentheses =
        replaceMatches(parenthesised, text, [&](const Groups& g) -> std::optional<std::string> {
            const auto words = romanNumeralWords(g[1], force);
            if (!words) return std::nullopt;
            return "(" + *words + ")";
        });
    return replaceMatches(*p.listMarkerRoman, withParentheses, [&](const Groups& g) -> std::optional<std::string> {
        const auto words = romanNumeralWords(g[2], force);
        if (!words) return std::nullopt;
        return g[1] + *words + g[3];
    });
}

// A rewrite that gives its words only when they hold no digit or other number character.
std::optional<std::string> cleanWords(std::string words) {
    if (containsNumberCharacter(words)) return std::nullopt;
    return words;
}

std::u16string applyNumberRulesUtf16(std::u16string_view text) {
    const Patterns& p = patterns();
    std::u16string t = replaceMatches(*p.clockTime, text, [](const Groups& g) -> std::optional<std::string> {
        const auto time = cleanWords(dashless(say(g[1] + ":" + g[2], "time")));
        if (!time) return std::nullopt;
        return *time + (platform::text::lowercased(g[3]) == "p" ? " p m" : " a m");
    });
    t = replaceMatches(*p.decade, t, [](const Groups& g) -> std::optional<std::string> {
        const std::string& digits = g[1];
        if (digits.empty() || digits.back() != '0') return std::nullopt;
        const auto value = integerValue(digits);
        if (!value || *value == 0) return std::nullopt;
        const std::string words = dashless(say(digits, digits.size() == 4 ? "year" : "cardinal"));
        if (words.empty() || containsNumberCharacter(words)) return std::nullopt;
        return pluralizeLastWord(words);
    });
    t = replaceMatches(*p.decimal, t, [](const Groups& g) -> std::optional<std::string> {
        const auto whole = cleanWords(dashless(say(g[1], "cardinal")));
        if (!whole) return std::nullopt;
        const auto fraction = cleanWords(say(g[2], "digits"));
        if (!fraction) return std::nullopt;
        return *whole + " point " + *fraction;
    });
    t = replaceMatches(*p.digitOrdinal, t, [](const Groups& g) -> std::optional<std::string> {
        const auto value = integerValue(g[1]);
        if (!value || platform::text::lowercased(g[2]) != expectedOrdinalSuffix(*value)) return std::nullopt;
        return cleanWords(dashless(say(g[1], "ordinal")));
    });
    t = replaceMatches(*p.leadingZero, t, [](const Groups& g) { return cleanWords(say(g[1], "digits")); });
    t = replaceMatches(*p.fourDigits, t, [](const Groups& g) -> std::optional<std::string> {
        const auto value = integerValue(g[1]);
        if (!value || *value < 1000 || *value > 2099) return std::nullopt;
        return cleanWords(dashless(say(g[1], "year")));
    });
    return replaceMatches(*p.digitRun, t, [](const Groups& g) { return cleanWords(dashless(say(g[1], "cardinal"))); });
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isAsciiAlphanumeric(char c) { return isAsciiDigit(c) || isAsciiLetter(c); }

bool startsWithCurrencySign(std::string_view text) {
    for (const std::string_view sign : {"$", "\u00A3", "\u00A5", "\u20A9", "\u20AC"}) {
        if (text.starts_with(sign)) return true;
    }
    return false;
}

// A clock time's "am", "pm", "a.m." or "p.m." ends out[0, end), after a digit or a space: "9am",
// "5 p.m.".
bool endsOnAClockSuffix(std::string_view out, std::size_t end) {
    for (const std::string_view suffix : {"am", "pm", "AM", "PM", "a.m.", "p.m.", "A.M.", "P.M."}) {
        if (end < suffix.size() + 1 || out.substr(end - suffix.size(), suffix.size()) != suffix) continue;
        std::size_t at = end - suffix.size();
        while (at > 0 && out[at - 1] == ' ') --at;
        if (at > 0 && isAsciiDigit(out[at - 1])) return true;
    }
    return false;
}

std::string_view lastWord(std::string_view text, std::size_t end) {
    std::size_t start = end;
    while (start > 0 && (std::isalpha(static_cast<unsigned char>(text[start - 1])) != 0)) --start;
    return text.substr(start, end - start);
}

std::string_view firstWord(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && (std::isalpha(static_cast<unsigned char>(text[end])) != 0)) ++end;
    return text.substr(0, end);
}

// Capitalised names of days and months, in full or shortened ("Mon", "Thurs", "Sept"), with the
// name said for each.
std::optional<std::string_view> fullDayOrMonthName(std::string_view word) {
    static const std::map<std::string, std::string, std::less<>> names{
        {"Mon", "Monday"},     {"Monday", "Monday"},   {"Tue", "Tuesday"},     {"Tues", "Tuesday"},
        {"Tuesday", "Tuesday"}, {"Wed", "Wednesday"},  {"Wednesday", "Wednesday"}, {"Thu", "Thursday"},
        {"Thur", "Thursday"},  {"Thurs", "Thursday"},  {"Thursday", "Thursday"}, {"Fri", "Friday"},
        {"Friday", "Friday"},  {"Sat", "Saturday"},    {"Saturday", "Saturday"}, {"Sun", "Sunday"},
        {"Sunday", "Sunday"},  {"Jan", "January"},     {"January", "January"}, {"Feb", "February"},
        {"February", "February"}, {"Mar", "March"},    {"March", "March"},     {"Apr", "April"},
        {"April", "April"},    {"May", "May"},         {"Jun", "June"},        {"June", "June"},
        {"Jul", "July"},       {"July", "July"},       {"Aug", "August"},      {"August", "August"},
        {"Sep", "September"},  {"Sept", "September"},  {"September", "September"}, {"Oct", "October"},
        {"October", "October"}, {"Nov", "November"},   {"November", "November"}, {"Dec", "December"},
        {"December", "December"}};
    const auto found = names.find(word);
    if (found == names.end()) return std::nullopt;
    return std::string_view(found->second);
}

// "Mon" before "–" in out and "Fri" opening next: out ends on "Monday to " and the length of the
// second name is returned, or nothing where the two are no pair of days or months.
std::optional<std::size_t> foldDayOrMonthRange(std::string& out, std::size_t before, std::string_view next) {
    const std::string_view first = lastWord(out, before + 1);
    const std::string_view second = firstWord(next);
    const auto firstName = fullDayOrMonthName(first);
    const auto secondName = fullDayOrMonthName(second);
    if (!firstName || !secondName) return std::nullopt;
    const std::string said = std::string(*firstName) + " to " + std::string(*secondName);
    out.resize(before + 1 - first.size());
    out += said;
    return second.size();
}

constexpr std::string_view kEnDash = "\u2013";
constexpr std::string_view kMinusSign = "\u2212";

// The range and sign rules read the ASCII hyphen-minus only, so an en dash between numbers ("2–3
// days", "9 – 5", "$5–$10") and a minus sign before one ("−4") become that hyphen. A minus sign
// between two terms ("5−3", "x − 3") is a subtraction, which the hyphen would make a range: it is
// said "minus". An en dash in prose is a dash and stays.
std::string foldRangeDashesAndMinusSigns(std::string_view text) {
    if (text.find('\xE2') == std::string_view::npos && text.find('-') == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with(kEnDash)) {
            const std::size_t before = out.find_last_not_of(' ');
            const std::size_t after = rest.find_first_not_of(' ', kEnDash.size());
            if (before != std::string::npos && (isAsciiDigit(out[before]) || endsOnAClockSuffix(out, before + 1)) &&
                after != std::string_view::npos &&
                (isAsciiDigit(rest[after]) || startsWithCurrencySign(rest.substr(after)))) {
                out += '-';
                at += kEnDash.size();
                continue;
            }
            // Between two days or two months it says "to", and the names are said whole:
            // "Mon–Fri" is "Monday to Friday".
            if (before != std::string::npos && after != std::string_view::npos) {
                if (const auto taken = foldDayOrMonthRange(out, before, rest.substr(after))) {
                    at += after + *taken;
                    continue;
                }
            }
        } else if (rest.front() == '-' && !out.empty() && isAsciiLetter(out.back())) {
            // A hyphen joins two names without spaces: "Mon-Fri".
            if (const auto taken = foldDayOrMonthRange(out, out.size() - 1, rest.substr(1))) {
                at += 1 + *taken;
                continue;
            }
        } else if (rest.starts_with(kMinusSign)) {
            // Spaced alike on both sides, as a sign is not ("is −4").
            const std::size_t before = out.find_last_not_of(' ');
            const std::size_t after = rest.find_first_not_of(' ', kMinusSign.size());
            if (before != std::string::npos && isAsciiAlphanumeric(out[before]) && after != std::string_view::npos &&
                isAsciiAlphanumeric(rest[after]) && (before + 1 == out.size()) == (after == kMinusSign.size())) {
                out.resize(before + 1);
                out += " minus ";
                at += after;
                continue;
            }
            if (rest.size() > kMinusSign.size() &&
                isAsciiDigit(rest[kMinusSign.size()]) && (out.empty() || !isAsciiAlphanumeric(out.back()))) {
                out += '-';
                at += kMinusSign.size();
                continue;
            }
        }
        out += text[at++];
    }
    return out;
}

}  // namespace

std::string expandRomanNumerals(std::string_view text) {
    return platform::toUtf8(expandRomanNumeralsUtf16(platform::toUtf16(text)));
}

std::string applyNumberRules(std::string_view text) {
    return platform::toUtf8(applyNumberRulesUtf16(platform::toUtf16(text)));
}

std::string pluralizeLastWord(std::string_view words) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= words.size()) {
        std::size_t end = words.find(' ', start);
        if (end == std::string_view::npos) end = words.size();
        if (end > start) pieces.push_back(words.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.empty()) return std::string(words);
    std::string out;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        out += pieces[i];
        out += ' ';
    }
    const std::string_view last = pieces.back();
    if (last.back() == 'y') {
        out += last.substr(0, last.size() - 1);
        out += "ies";
    } else {
        out += last;
        out += 's';
    }
    return out;
}

std::string_view expectedOrdinalSuffix(std::int64_t value) {
    if (value < 0) return "th";
    const std::int64_t lastTwo = value % 100;
    if (lastTwo >= 11 && lastTwo <= 13) return "th";
    switch (value % 10) {
        case 1: return "st";
        case 2: return "nd";
        case 3: return "rd";
        default: return "th";
    }
}

}  // namespace EnglishTextNormalizer

std::string normalizeEnglishForSynthesis(std::string_view text) {
    return normalizeEnglishForSynthesis(text, GrammarTextNormalizer::library());
}

std::string normalizeEnglishForSynthesis(std::string_view text, const GrammarTextNormalizer::Binding& grammars) {
    const std::string pre =
        EnglishTextNormalizer::expandRomanNumerals(EnglishTextNormalizer::foldRangeDashesAndMinusSigns(text));
    std::string spoken = GrammarTextNormalizer::normalize(pre, GrammarTextNormalizer::Language::english, grammars);
    // Once the grammars have changed anything their text is final, digits left in it included.
    if (spoken != pre && platform::text::normalizedNFC(spoken) != platform::text::normalizedNFC(pre)) {
        return spoken;
    }
    // No grammar result: the library's sentence rules read money, percentages, grouped and
    // telephone numbers, measures and abbreviations, and the number rules take what they leave.
    return EnglishTextNormalizer::applyNumberRules(TextNormalizer::shared().tnNormalizeSentence(pre));
}

bool isShortUppercaseAcronym(std::string_view word) {
    const std::vector<std::string> characters = platform::text::graphemes(word);
    if (characters.size() < 2 || characters.size() > 5) return false;
    for (const std::string& character : characters) {
        const std::u32string scalars = platform::text::scalars(character);
        if (scalars.empty()) return false;
        const auto first = static_cast<UChar32>(scalars.front());
        if (!u_hasBinaryProperty(first, UCHAR_CASED) || !u_hasBinaryProperty(first, UCHAR_ALPHABETIC)) return false;
        if (platform::text::uppercased(character) != character) return false;
    }
    return true;
}

const std::set<std::string>& letterSpelledWords() {
    static const std::set<std::string> words{"AI", "US"};
    return words;
}

}  // namespace coravox
