/*
 * Turns written English into its spoken form: punctuation is mapped to plain marks, abbreviations
 * are expanded, and amounts, fractions, percentages, ordinals and plain numbers become words. The
 * three passes run in that order, and each takes and returns UTF-8, while the regex work inside
 * them is done on UTF-16. The number pass is a chain of replacements over one string in which an
 * early step may leave digits for a later one, so the order of the steps decides the result.
 * Integers end in one routine for cardinal words, and ordinals are made by reshaping the last word
 * of its output.
 */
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

// Pairs are applied from top to bottom, each to the result of the one before. Three ideographic
// full stops first become "..." through the second pair and then a single ellipsis through the
// last.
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

// Keys are matched as whole words in any letter case, so "mr" does not touch "mrs" and the order
// of entries does not matter. No expansion contains another key as a word; a new entry that did
// would be expanded again by a later one.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> luxTtsAbbreviations{{
    {"mrs", "misess"},   {"mr", "mister"},      {"dr", "doctor"},    {"st", "saint"},
    {"co", "company"},   {"jr", "junior"},      {"maj", "major"},    {"gen", "general"},
    {"drs", "doctors"},  {"rev", "reverend"},   {"lt", "lieutenant"}, {"hon", "honorable"},
    {"sgt", "sergeant"}, {"capt", "captain"},   {"esq", "esquire"},  {"ltd", "limited"},
    {"col", "colonel"},  {"ft", "fort"},        {"etc", "et cetera"}, {"btw", "by the way"},
}};

// Indexed by the value itself, 0 to 19.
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

// Digits only, and too many for a signed 64-bit number.
bool luxTtsIsLongDigitRun(std::string_view piece) {
    // The empty test is needed because find_first_not_of also returns npos for an empty string.
    // Once the piece is known to be digits only, a failed parse can be put down to its length.
    return !piece.empty() && piece.find_first_not_of("0123456789") == std::string_view::npos &&
           !platform::text::signedDecimal(piece);
}

// Indexed by the tens digit. The first two entries are never read, since values below 20 come from
// luxTtsOnes.
constexpr std::array<std::string_view, 10> luxTtsTens{
    "", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety",
};

// Must stay in descending order: luxTtsCardinalWords takes off the largest scale first and passes
// the remainder down.
constexpr std::array<std::pair<std::uint64_t, std::string_view>, 4> luxTtsScales{{
    {1'000'000'000'000ULL, "trillion"},
    {1'000'000'000ULL, "billion"},
    {1'000'000ULL, "million"},
    {1'000ULL, "thousand"},
}};

// Cardinals whose ordinal is not made by adding "th" or by turning a final "y" into "ieth".
// Compounds need no entry, because ordinalWords looks up the last word alone.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> luxTtsIrregularOrdinals{{
    {"one", "first"},
    {"two", "second"},
    {"three", "third"},
    {"five", "fifth"},
    {"eight", "eighth"},
    {"nine", "ninth"},
    {"twelve", "twelfth"},
}};

// The position of a pattern in numberSteps is its contract with normalizeNumbers, which picks each
// one by index. Moving a pattern means moving its step as well.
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
        // Each pattern is tried only where a run of its characters starts, which finds the same
        // matches: a match that could start inside a run starts at the run's first character. Tried
        // from every digit instead, a digit run without its "/", ".", "%" or suffix costs its
        // square (the percent pattern its cube).
        built.numberSteps = {
            Regex::compileFixed(R"re(([0-9][0-9\,]+[0-9]))re"),
            Regex::compileFixed(R"re(£([0-9\,]*[0-9]+))re"),
            Regex::compileFixed(R"re(\$([0-9\.\,]*[0-9]+))re"),
            Regex::compileFixed(R"re((?<![0-9])([0-9]+)/([0-9]+))re"),
            // Every point between digits: "1.2.3" is one number said with its points ("one point
            // two point three"), not a decimal and a full stop.
            Regex::compileFixed(R"re((?<![0-9])([0-9]+(?:\.[0-9]+)+))re"),
            Regex::compileFixed(R"re((?<![0-9\.\,])([0-9\.\,]*[0-9]%))re"),
            Regex::compileFixed(R"re((?<![0-9])[0-9]+(st|nd|rd|th))re"),
            Regex::compileFixed(R"re([0-9]+)re"),
        };
        return built;
    }();
    return patterns;
}

// Words of a magnitude; unsigned so that the magnitude of the smallest 64-bit value fits.
std::string luxTtsCardinalWords(std::uint64_t value) {
    // "zero" comes out only when the whole value is 0, because the branches below skip a zero
    // remainder: 40 is "forty" and 300 is "three hundred".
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
            // The count of a scale is itself put into words. With nothing above trillion in the
            // table, that count can exceed 999, so 5,000,000 trillion reads "five million
            // trillion".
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
    // Without a match the text comes back unchanged and make is never called.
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

// " n half ", " n quarters ", " n fifth ": the ordinal of the denominator stays singular.
std::string luxTtsFractionWords(const std::string& numerator, bool numeratorIsOne,
                                std::optional<std::int64_t> denominator, const std::string& denominatorWords) {
    // An empty denominator, meaning one too long for 64 bits, compares unequal to 2 and 4 and so
    // falls through to the ordinal form.
    if (denominator == 2) return numeratorIsOne ? " one half " : " " + numerator + " halves ";
    if (denominator == 4) return numeratorIsOne ? " one quarter " : " " + numerator + " quarters ";
    return " " + numerator + " " + LuxTtsEnglishNormalizer::ordinalWords(denominatorWords) + " ";
}

}  // namespace

// Punctuation goes first so that a full-width comma inside a number is already an ASCII one when
// the thousands step looks for it. Abbreviations leave "21st" alone, since there is no word
// boundary between a digit and a letter, and the ordinal step still finds it.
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
        // A lambda cannot capture a structured binding before C++20, so it captures this plain
        // reference instead.
        const std::u16string& with = expansion;
        out = luxTtsReplacedEachMatch(out, *pattern, [&with](const RegexMatch&) { return with; });
    }
    return luxTtsUtf8(out);
}

std::string LuxTtsEnglishNormalizer::normalizeNumbers(std::string_view text) {
    const auto& steps = luxTtsNormalizerPatterns().numberSteps;
    std::u16string out = platform::toUtf16(text);
    // Runs one pattern over the whole text. The matches refer to positions in the current string,
    // and out is assigned only after the full replacement has been built, so make can read from it
    // throughout.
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
    // The amount stays in digits here, and the last step turns it into words.
    step(*steps[1], [](const std::u16string& t, const RegexMatch& m) {
        return std::u16string(m.groupText(t, 1)) + u" pounds";
    });
    // Must come before the decimal point step, which would turn "$3.50" into "$3 point 50" and
    // lose the cents.
    step(*steps[2], [](const std::u16string& t, const RegexMatch& m) {
        return platform::toUtf16(expandDollars(luxTtsUtf8(m.groupText(t, 1))));
    });
    step(*steps[3], [](const std::u16string& t, const RegexMatch& m) {
        return platform::toUtf16(expandFraction(luxTtsUtf8(m.groupText(t, 1)), luxTtsUtf8(m.groupText(t, 2))));
    });
    // "2.5%" becomes "2 point 5%", and the percent step then matches just the "5%" at its end.
    step(*steps[4], [](const std::u16string& t, const RegexMatch& m) {
        return luxTtsReplacingAll(m.groupText(t, 1), u'.', u" point ");
    });
    // The pattern cannot match without a percent sign, so text that has none skips the search.
    if (out.find(u'%') != std::u16string::npos) step(*steps[5], [](const std::u16string& t, const RegexMatch& m) {
        return luxTtsReplacingAll(m.groupText(t, 1), u'%', u" percent");
    });
    // Has to run before the plain digit step, which would spell out the "21" of "21st" and leave
    // the suffix behind.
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

// Takes the amount without its sign and keeps the digits for the last step: "1234.50" gives " 1234
// dollars, 50 cents ".
std::string LuxTtsEnglishNormalizer::expandDollars(std::string_view amount) {
    // Ends up with at least one piece, so pieces[0] is valid below. An amount that starts with a
    // point, such as ".50", has an empty first piece and is read as cents alone.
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
    // With two or more points there is no dollars and cents split. "1.2.3" keeps its points, and
    // the decimal step reads them later.
    if (pieces.size() > 2) return " " + std::string(amount) + " dollars ";
    // A part too long for a number stays as written, so that the last step reads it digit by digit.
    const auto part = [](std::string_view piece) -> std::optional<std::string> {
        const auto value = platform::text::signedDecimal(piece);
        if (value) {
            // Zero counts as absent, so "5.00" says only the dollars and "0.50" only the cents.
            // When both parts are absent the result is "zero dollars".
            if (*value == 0) return std::nullopt;
            // Printing the parsed value drops leading zeros, so the "01" of "1.01" equals "1"
            // below and gets the singular "cent".
            return std::to_string(*value);
        }
        if (luxTtsIsLongDigitRun(piece)) return std::string(piece);
        return std::nullopt;
    };
    const std::optional<std::string> dollars = part(pieces[0]);
    const std::optional<std::string> cents = pieces.size() == 2 ? part(pieces[1]) : std::nullopt;
    const std::string dollarWord = dollars == "1" ? "dollar" : "dollars";
    const std::string centWord = cents == "1" ? "cent" : "cents";
    if (dollars && cents) return " " + *dollars + " " + dollarWord + ", " + *cents + " " + centWord + " ";
    if (dollars) return " " + *dollars + " " + dollarWord + " ";
    if (cents) return " " + *cents + " " + centWord + " ";
    return " zero dollars ";
}

std::string LuxTtsEnglishNormalizer::expandFraction(std::int64_t numerator,
                                                    std::int64_t denominator) {
    return luxTtsFractionWords(numberToWords(numerator), numerator == 1, denominator, numberToWords(denominator));
}

std::string LuxTtsEnglishNormalizer::expandFraction(std::string_view numerator, std::string_view denominator) {
    // The trim matters for the denominator: ordinalWords takes what follows the last space, and
    // with a trailing space left in place it would find an empty word and add a bare "th".
    const auto words = [](std::string_view digits, std::optional<std::int64_t> value) {
        if (value) return numberToWords(*value);
        // Past 64 bits the digits are read one by one, as a whole number of that length is.
        return platform::text::trimmingWhitespace(luxTtsDigitByDigit(platform::toUtf16(digits)));
    };
    const auto top = platform::text::signedDecimal(numerator);
    const auto bottom = platform::text::signedDecimal(denominator);
    return luxTtsFractionWords(words(numerator, top), top == 1, bottom, words(denominator, bottom));
}

// Reads the leading digits and ignores the suffix, so "21st" passes through "twenty-one" to
// "twenty-first". If the digits do not fit 64 bits the token is returned as it is, and the last
// step reads its digits one by one.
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

// Values from 1001 to 2999 are read like years: 1984 is "nineteen eighty-four", 1905 "nineteen oh
// five", 1900 "nineteen hundred" and 2010 "twenty ten". Amounts pass through here too, so "$1500"
// becomes "fifteen hundred dollars". The padding keeps the words apart from adjoining letters, as
// in "5kg".
std::string LuxTtsEnglishNormalizer::expandNumber(std::int64_t value) {
    if (value < 1001 || value > 2999) return " " + numberToWords(value) + " ";
    if (value == 2000) return " two thousand ";
    // Without this case 2005 would reach the "oh" form below and read "twenty oh five".
    if (value >= 2001 && value <= 2009) return " two thousand " + numberToWords(value % 100) + " ";
    std::int64_t hundreds = value / 100;
    std::int64_t rest = value % 100;
    if (rest == 0) return " " + numberToWords(hundreds) + " hundred ";
    if (rest <= 9) return " " + numberToWords(hundreds) + " oh " + numberToWords(rest) + " ";
    return " " + numberToWords(hundreds) + " " + numberToWords(rest) + " ";
}

std::string LuxTtsEnglishNormalizer::numberToWords(std::int64_t value) {
    // For -5 the expression is -(-4) + 1, which is 5. Adding 1 before negating keeps the signed
    // part in range, and the final 1 is added after the cast.
    if (value < 0) {
        // Negating the smallest value overflows; its magnitude is taken in unsigned arithmetic.
        std::uint64_t magnitude = static_cast<std::uint64_t>(-(value + 1)) + 1;
        return "minus " + luxTtsCardinalWords(magnitude);
    }
    return luxTtsCardinalWords(static_cast<std::uint64_t>(value));
}

// Only the last word changes, and everything up to and including its separator is copied:
// "twenty-one" gives "twenty-first" and "one hundred" gives "one hundredth".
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
        // Covers the tens: "forty" loses its "y" and becomes "fortieth". The empty test guards
        // back(), which is undefined on an empty view.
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
