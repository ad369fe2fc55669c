#include "engine/tts-luxtts/luxtts_english_normalizer.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/regex/regex.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"
#include "platform/text/decimal.h"

namespace coravox {

namespace {

using platform::Regex;
using platform::RegexMatch;

constexpr std::array<std::pair<std::string_view, std::string_view>, 15> luxTtsPunctuationMap{{
    {"\uFF0C", ","},
    {"\u3002", "."},
    {"\uFF01", "!"},
    {"\uFF1F", "?"},
    {"\uFF1B", ";"},
    {"\uFF1A", ":"},
    {"\u3001", ","},
    {"\u2018", "'"},
    {"\u201C", "\""},
    {"\u201D", "\""},
    {"\u2019", "'"},
    {"\u22EF", "\u2026"},
    {"\u00B7\u00B7\u00B7", "\u2026"},
    {"\u30FB\u30FB\u30FB", "\u2026"},
    // Last, so that three full stops left by nothing else become one ellipsis.
    {"...", "\u2026"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 20> luxTtsAbbreviations{{
    {"mrs", "misess"},   {"mr", "mister"},      {"dr", "doctor"},    {"st", "saint"},
    {"co", "company"},   {"jr", "junior"},      {"maj", "major"},    {"gen", "general"},
    {"drs", "doctors"},  {"rev", "reverend"},   {"lt", "lieutenant"}, {"hon", "honorable"},
    {"sgt", "sergeant"}, {"capt", "captain"},   {"esq", "esquire"},  {"ltd", "limited"},
    {"col", "colonel"},  {"ft", "fort"},        {"etc", "et cetera"}, {"btw", "by the way"},
}};

constexpr std::array<std::string_view, 20> luxTtsOnes{
    "zero",    "one",     "two",       "three",    "four",     "five",    "six",
    "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen",
};

// " one two three " for "123"; the run holds ASCII digits only.
std::string luxTtsDigitByDigit(std::u16string_view digits) {
    std::string words;
    for (const char16_t digit : digits) {
        words += ' ';
        words += luxTtsOnes[static_cast<std::size_t>(digit - u'0')];
    }
    return words + " ";
}

constexpr std::array<std::string_view, 10> luxTtsTens{
    "", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety",
};

constexpr std::array<std::pair<std::uint64_t, std::string_view>, 4> luxTtsScales{{
    {1'000'000'000'000ULL, "trillion"},
    {1'000'000'000ULL, "billion"},
    {1'000'000ULL, "million"},
    {1'000ULL, "thousand"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> luxTtsIrregularOrdinals{{
    {"one", "first"},
    {"two", "second"},
    {"three", "third"},
    {"five", "fifth"},
    {"eight", "eighth"},
    {"nine", "ninth"},
    {"twelve", "twelfth"},
}};

struct LuxTtsNormalizerPatterns {
    std::vector<std::pair<std::shared_ptr<const Regex>, std::u16string>> abbreviations;
    std::array<std::shared_ptr<const Regex>, 8> numberSteps;
};

const LuxTtsNormalizerPatterns& luxTtsNormalizerPatterns() {
    // A function-local static: built once, thread-safe, then only read.
    static const LuxTtsNormalizerPatterns patterns = [] {
        LuxTtsNormalizerPatterns built;
        built.abbreviations.reserve(luxTtsAbbreviations.size());
        for (const auto& entry : luxTtsAbbreviations) {
            std::string pattern = "\\b";
            pattern += entry.first;
            pattern += "\\b";
            built.abbreviations.emplace_back(
                Regex::compileFixed(pattern, platform::RegexOptions::caseInsensitive),
                platform::toUtf16(entry.second));
        }
        built.numberSteps = {
            Regex::compileFixed(R"re(([0-9][0-9\,]+[0-9]))re"),
            Regex::compileFixed(R"re(£([0-9\,]*[0-9]+))re"),
            Regex::compileFixed(R"re(\$([0-9\.\,]*[0-9]+))re"),
            Regex::compileFixed(R"re(([0-9]+)/([0-9]+))re"),
            Regex::compileFixed(R"re(([0-9]+\.[0-9]+))re"),
            Regex::compileFixed(R"re(([0-9\.\,]*[0-9]+%))re"),
            Regex::compileFixed(R"re([0-9]+(st|nd|rd|th))re"),
            Regex::compileFixed(R"re([0-9]+)re"),
        };
        return built;
    }();
    return patterns;
}

// Words of a magnitude; unsigned so that the magnitude of the smallest 64-bit value fits.
std::string luxTtsCardinalWords(std::uint64_t value) {
    if (value <= 19) return std::string(luxTtsOnes[value]);
    if (value <= 99) {
        std::string words(luxTtsTens[value / 10]);
        if (value % 10 != 0) {
            words += '-';
            words += luxTtsOnes[value % 10];
        }
        return words;
    }
    if (value <= 999) {
        std::string words(luxTtsOnes[value / 100]);
        words += " hundred";
        if (value % 100 != 0) {
            words += ' ';
            words += luxTtsCardinalWords(value % 100);
        }
        return words;
    }
    std::vector<std::string> groups;
    std::uint64_t rem = value;
    for (const auto& [scale, name] : luxTtsScales) {
        if (rem >= scale) {
            groups.push_back(luxTtsCardinalWords(rem / scale) + " " + std::string(name));
            rem %= scale;
        }
    }
    if (rem > 0) groups.push_back(luxTtsCardinalWords(rem));
    std::string words;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i > 0) words += ", ";
        words += groups[i];
    }
    return words;
}

std::string luxTtsUtf8(std::u16string_view text) { return platform::toUtf8(text); }

std::u16string luxTtsReplacedEachMatch(
    const std::u16string& text, const Regex& pattern,
    const std::function<std::u16string(const RegexMatch&)>& make) {
    auto found = pattern.matches(std::u16string_view(text));
    if (found.empty()) return text;
    return platform::replacingMatches(text, found, make);
}

std::u16string luxTtsReplacingAll(std::u16string_view text, char16_t from, std::u16string_view to) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t unit : text) {
        if (unit == from) {
            out += to;
        } else {
            out += unit;
        }
    }
    return out;
}

}  // namespace

std::string LuxTtsEnglishNormalizer::normalize(std::string_view text) {
    return normalizeNumbers(expandAbbreviations(normalizePunctuation(text)));
}

std::string LuxTtsEnglishNormalizer::normalizePunctuation(std::string_view text) {
    std::string out(text);
    for (const auto& [from, to] : luxTtsPunctuationMap) {
        out = platform::text::replacingAll(std::move(out), from, to);
    }
    return out;
}

std::string LuxTtsEnglishNormalizer::expandAbbreviations(std::string_view text) {
    std::u16string out = platform::toUtf16(text);
    for (const auto& [pattern, expansion] : luxTtsNormalizerPatterns().abbreviations) {
        const std::u16string& with = expansion;
        out = luxTtsReplacedEachMatch(out, *pattern, [&with](const RegexMatch&) { return with; });
    }
    return luxTtsUtf8(out);
}

std::string LuxTtsEnglishNormalizer::normalizeNumbers(std::string_view text) {
    const auto& steps = luxTtsNormalizerPatterns().numberSteps;
    std::u16string out = platform::toUtf16(text);
    auto step = [&out](const Regex& pattern, auto make) {
        const std::u16string& current = out;
        out = luxTtsReplacedEachMatch(current, pattern, [&current, &make](const RegexMatch& m) {
            return make(current, m);
        });
    };
    // Thousands separators go first so that the steps after them see plain digit runs.
    step(*steps[0], [](const std::u16string& t, const RegexMatch& m) {
        std::u16string digits;
        for (char16_t unit : m.groupText(t, 1)) {
            if (unit != u',') digits += unit;
        }
        return digits;
    });
    step(*steps[1], [](const std::u16string& t, const RegexMatch& m) {
        return std::u16string(m.groupText(t, 1)) + u" pounds";
    });
    step(*steps[2], [](const std::u16string& t, const RegexMatch& m) {
        return platform::toUtf16(expandDollars(luxTtsUtf8(m.groupText(t, 1))));
    });
    step(*steps[3], [](const std::u16string& t, const RegexMatch& m) {
        auto numerator = platform::text::signedDecimal(luxTtsUtf8(m.groupText(t, 1)));
        auto denominator = platform::text::signedDecimal(luxTtsUtf8(m.groupText(t, 2)));
        return platform::toUtf16(expandFraction(numerator.value_or(0), denominator.value_or(1)));
    });
    step(*steps[4], [](const std::u16string& t, const RegexMatch& m) {
        return luxTtsReplacingAll(m.groupText(t, 1), u'.', u" point ");
    });
    step(*steps[5], [](const std::u16string& t, const RegexMatch& m) {
        return luxTtsReplacingAll(m.groupText(t, 1), u'%', u" percent");
    });
    step(*steps[6], [](const std::u16string& t, const RegexMatch& m) {
        return u" " + platform::toUtf16(expandOrdinal(luxTtsUtf8(m.groupText(t, 0)))) + u" ";
    });
    // Last, so that the digits the money steps leave are spelled out too.
    step(*steps[7], [](const std::u16string& t, const RegexMatch& m) {
        const std::u16string_view run = m.groupText(t, 0);
        auto value = platform::text::signedDecimal(luxTtsUtf8(run));
        // A run too long for a number (an account or card number) is read digit by digit.
        if (!value) return platform::toUtf16(luxTtsDigitByDigit(run));
        return platform::toUtf16(expandNumber(*value));
    });
    return luxTtsUtf8(out);
}

std::string LuxTtsEnglishNormalizer::expandDollars(std::string_view amount) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = amount.find('.', start);
        if (dot == std::string_view::npos) {
            pieces.push_back(amount.substr(start));
            break;
        }
        pieces.push_back(amount.substr(start, dot - start));
        start = dot + 1;
    }
    if (pieces.size() > 2) return " " + std::string(amount) + " dollars ";
    std::int64_t dollars = platform::text::signedDecimal(pieces[0]).value_or(0);
    std::int64_t cents = pieces.size() == 2 ? platform::text::signedDecimal(pieces[1]).value_or(0) : 0;
    std::string dollarWord = dollars == 1 ? "dollar" : "dollars";
    std::string centWord = cents == 1 ? "cent" : "cents";
    if (dollars != 0 && cents != 0) {
        return " " + std::to_string(dollars) + " " + dollarWord + ", " + std::to_string(cents) +
               " " + centWord + " ";
    }
    if (dollars != 0) return " " + std::to_string(dollars) + " " + dollarWord + " ";
    if (cents != 0) return " " + std::to_string(cents) + " " + centWord + " ";
    return " zero dollars ";
}

std::string LuxTtsEnglishNormalizer::expandFraction(std::int64_t numerator,
                                                    std::int64_t denominator) {
    if (numerator == 1) {
        if (denominator == 2) return " one half ";
        if (denominator == 4) return " one quarter ";
    } else {
        if (denominator == 2) return " " + numberToWords(numerator) + " halves ";
        if (denominator == 4) return " " + numberToWords(numerator) + " quarters ";
    }
    return " " + numberToWords(numerator) + " " + ordinalWords(numberToWords(denominator)) + " ";
}

std::string LuxTtsEnglishNormalizer::expandOrdinal(std::string_view token) {
    std::string run;
    for (const std::string& character : platform::text::graphemes(token)) {
        if (!platform::text::isNumber(character)) break;
        run += character;
    }
    auto value = platform::text::signedDecimal(run);
    if (!value) return std::string(token);
    return ordinalWords(numberToWords(*value));
}

std::string LuxTtsEnglishNormalizer::expandNumber(std::int64_t value) {
    if (value < 1001 || value > 2999) return " " + numberToWords(value) + " ";
    if (value == 2000) return " two thousand ";
    if (value >= 2001 && value <= 2009) return " two thousand " + numberToWords(value % 100) + " ";
    std::int64_t hundreds = value / 100;
    std::int64_t rest = value % 100;
    if (rest == 0) return " " + numberToWords(hundreds) + " hundred ";
    if (rest <= 9) return " " + numberToWords(hundreds) + " oh " + numberToWords(rest) + " ";
    return " " + numberToWords(hundreds) + " " + numberToWords(rest) + " ";
}

std::string LuxTtsEnglishNormalizer::numberToWords(std::int64_t value) {
    if (value < 0) {
        // Negating the smallest value overflows; its magnitude is taken in unsigned arithmetic.
        std::uint64_t magnitude = static_cast<std::uint64_t>(-(value + 1)) + 1;
        return "minus " + luxTtsCardinalWords(magnitude);
    }
    return luxTtsCardinalWords(static_cast<std::uint64_t>(value));
}

std::string LuxTtsEnglishNormalizer::ordinalWords(std::string_view cardinalWords) {
    std::size_t separator = cardinalWords.find_last_of(" -");
    std::string_view last =
        separator == std::string_view::npos ? cardinalWords : cardinalWords.substr(separator + 1);
    std::string converted;
    for (const auto& [cardinal, ordinal] : luxTtsIrregularOrdinals) {
        if (last == cardinal) {
            converted = ordinal;
            break;
        }
    }
    if (converted.empty()) {
        if (!last.empty() && last.back() == 'y') {
            converted = std::string(last.substr(0, last.size() - 1)) + "ieth";
        } else {
            converted = std::string(last) + "th";
        }
    }
    if (separator == std::string_view::npos) return converted;
    return std::string(cardinalWords.substr(0, separator + 1)) + converted;
}

}  // namespace coravox
