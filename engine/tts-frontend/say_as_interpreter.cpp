/*
 * Turns the text of a say-as element into English words. interpret folds the class name, trims the
 * content and hands it to one reader for that class. The readers pull integers out of the text
 * with parseInteger and get their number words from the SpellOut singleton, from the small tables,
 * or from both. A helper that cannot read its input reports it with nullopt or an empty string,
 * and the reader above it then falls back to the text it was given. The ICU formatter inside
 * SpellOut is the shared mutable state, and a mutex guards its use.
 */
#include "engine/tts-frontend/say_as_interpreter.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>

#include "platform/regex/regex.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace coravox::SayAsInterpreter {
namespace {

// Indexed by digit value, so a caller must have established 0 to 9 before the lookup.
constexpr std::array<std::string_view, 10> kDigitNames = {
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};

// The index is the number itself. Slot 0 is filler to keep that alignment; ordinalWords looks up 1
// to 19 here and builds "zeroth" from the speller instead.
constexpr std::array<std::string_view, 20> kSmallOrdinals = {
    "",           "first",      "second",     "third",       "fourth",
    "fifth",      "sixth",      "seventh",    "eighth",      "ninth",
    "tenth",      "eleventh",   "twelfth",    "thirteenth",  "fourteenth",
    "fifteenth",  "sixteenth",  "seventeenth", "eighteenth", "nineteenth"};

// Indexed by month number from 1; month() rejects 0 and anything above 12 before the lookup.
constexpr std::array<std::string_view, 13> kMonthNames = {
    "",     "January", "February",  "March",   "April",    "May",     "June",
    "July", "August",  "September", "October", "November", "December"};

// An optional sign and ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> parseInteger(std::string_view s) {
    std::size_t start = 0;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) start = 1;
    // Covers both the empty text and a lone sign, and so makes the read of s[0] further down
    // valid.
    if (start == s.size()) return std::nullopt;
    // This check also rejects a second sign. Without it "+-5" would lose its plus and then be
    // accepted by from_chars as -5.
    for (std::size_t i = start; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
    // from_chars takes a leading minus but no plus.
    std::string_view digits = s[0] == '+' ? s.substr(1) : s;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A run of digits that overflows 64 bits sets ec, so "99999999999999999999" yields nullopt and
    // not a clamped value.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Puts a comma wherever the count of digits still to come is a multiple of three. For "1234567"
// that is at i = 1 (six left) and i = 4 (three left), giving "1,234,567"; the i > 0 test prevents
// a leading comma when the length itself divides by three.
std::string groupedDigits(std::string_view digits) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// ICU formatters are not safe for concurrent format calls on one instance, hence the lock.
class SpellOut {
public:
    // The function-local static is constructed once, on first use, even when several threads
    // arrive together, so the rule set is set up a single time.
    static SpellOut& shared() {
        static SpellOut instance;
        return instance;
    }

    // Gives nullopt when the formatter could not be built or the format call fails; callers then
    // fall back to digits or to the written text.
    std::optional<std::string> spell(std::int64_t n) {
        if (!formatter_) return std::nullopt;
        // ICU writes the one value without a positive counterpart as bare digits; CLDR reads
        // every magnitude from 10^18 up as grouped digits, so build that reading here.
        if (n == std::numeric_limits<std::int64_t>::min())
            return "minus " + groupedDigits("9223372036854775808");
        icu::UnicodeString out;
        UErrorCode status = U_ZERO_ERROR;
        {
            // The lock spans just the format call. The output string and status are locals, so the
            // UTF-8 conversion can run outside it.
            std::lock_guard lock(mutex_);
            // The int64 overload: through a double, values past 2^53 are read wrongly.
            formatter_->format(static_cast<int64_t>(n), out, status);
        }
        if (U_FAILURE(status) || out.isEmpty()) return std::nullopt;
        std::string utf8;
        out.toUTF8String(utf8);
        return utf8;
    }

private:
    // formatter_ is assigned as the last step, so a failure at either status check leaves it null
    // and spell reports nullopt from then on.
    SpellOut() {
        UErrorCode status = U_ZERO_ERROR;
        auto formatter = std::make_unique<icu::RuleBasedNumberFormat>(
            icu::URBNF_SPELLOUT, icu::Locale("en_US_POSIX"), status);
        if (U_FAILURE(status)) return;
        formatter->setDefaultRuleSet(icu::UnicodeString(u"%spellout-numbering"), status);
        if (U_FAILURE(status)) return;
        formatter->setMaximumFractionDigits(0);
        formatter->setRoundingMode(icu::NumberFormat::kRoundDown);
        formatter_ = std::move(formatter);
    }

    // Guards format calls on formatter_. The pointer itself does not change after construction,
    // which is why spell tests it for null without the lock.
    std::mutex mutex_;
    std::unique_ptr<icu::RuleBasedNumberFormat> formatter_;
};

std::string decimal(std::int64_t n) { return std::to_string(n); }

bool isNumberCharacter(std::string_view character) { return platform::text::isNumber(character); }

// Works by grapheme, so a multi-byte character is kept or dropped whole. Number characters outside
// ASCII are kept too and make the later parseInteger fail, which sends "2²" back as written
// instead of reading it as 2. With keepMinus a hyphen is kept at any position, so "5-3" stays
// "5-3" and fails to parse as well.
std::string keepNumberCharacters(std::string_view t, bool keepMinus) {
    std::string kept;
    for (const auto& character : platform::text::graphemes(t))
        if (isNumberCharacter(character) || (keepMinus && character == "-")) kept += character;
    return kept;
}

// Empty text counts as no digits; decimalWords relies on this to refuse "5." as a decimal.
bool isAsciiDigits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Requires ASCII digits, since each character minus '0' is used as a table index. Each name brings
// its own leading space, so the result can follow "point" directly.
void appendDigitNames(std::string& out, std::string_view digits) {
    for (const char digit : digits) {
        out += ' ';
        out += kDigitNames[static_cast<std::size_t>(digit - '0')];
    }
}

// "3.5", "-0.25", "1,234.5", ".5": an optional sign, digits (grouped by commas or not), "." and
// digits. The whole part in words, the fraction digit by digit; none when t is not of that form
// or its whole part is beyond the speller.
std::optional<std::string> decimalWords(std::string_view t) {
    std::size_t start = 0;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) start = 1;
    const std::size_t point = t.find('.', start);
    if (point == std::string_view::npos) return std::nullopt;
    const std::string_view fraction = t.substr(point + 1);
    // Refuses "5." and also a second point, since the fraction of "1.2.3" would be "2.3".
    if (!isAsciiDigits(fraction)) return std::nullopt;

    std::string whole(t.substr(start, point - start));
    // The sign is kept as a word, apart from the number. Parsed together, the "-0" of "-0.25"
    // would become plain 0 and lose its minus. Reading t[0] is valid because a point has been
    // found in t.
    std::string out = t[0] == '-' ? "minus " : "";
    if (whole.empty()) {
        // A bare fraction (".5") is read from its point.
        out += "point";
        appendDigitNames(out, fraction);
        return out;
    }
    if (whole.find(',') != std::string::npos) {
        // Groups of three after a lead of one to three digits, as in "1,234,567".
        const std::string_view grouped(whole);
        const std::size_t lead = grouped.find(',');
        if (lead == 0 || lead > 3) return std::nullopt;
        // Each step lands on the next expected comma: in "1,234,567" that is index 1, then 5, then
        // 9, which ends the loop. The length test is needed because substr shortens silently at
        // the end of the text, so "1,23" would otherwise pass with a group of two.
        for (std::size_t at = lead; at < grouped.size(); at += 4) {
            if (grouped[at] != ',' || !isAsciiDigits(grouped.substr(at + 1, 3)) || grouped.size() - at < 4) {
                return std::nullopt;
            }
        }
        std::erase(whole, ',');
    }
    if (!isAsciiDigits(whole)) return std::nullopt;
    // The sign is already gone, so this fails just for a whole part beyond the signed 64-bit
    // range.
    const auto value = parseInteger(whole);
    if (!value) return std::nullopt;
    const auto spelled = SpellOut::shared().spell(*value);
    if (!spelled) return std::nullopt;

    out += *spelled + " point";
    appendDigitNames(out, fraction);
    return out;
}

std::string cardinalWords(std::string_view written) {
    // The minus sign U+2212 reads as the hyphen-minus it stands for.
    const std::string t = platform::text::replacingAll(std::string(written), "\u2212", "-");
    // Decimals must be tried first: the filtering below drops the point, and "3.5" would turn into
    // 35.
    if (auto words = decimalWords(t)) return *words;
    // Dropping everything but number characters and hyphens is what lets "1,234" parse as 1234.
    // The failure paths below return the text as written, so a U+2212 in it survives.
    std::string kept = keepNumberCharacters(t, true);
    if (kept.empty()) return std::string(written);
    auto value = parseInteger(kept);
    if (!value) return std::string(written);
    auto words = SpellOut::shared().spell(*value);
    return words ? *words : std::string(written);
}

// Goes through text so that a speller failure yields plain digits; phrases built from it therefore
// always have something in this place.
std::string cardinalOf(std::int64_t n) { return cardinalWords(decimal(n)); }

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Turns the spelled cardinal w of n into an ordinal by rewriting its last word. Both the remainder
// and the word ending must match: 115 ends in 5 but is spelled "fifteen", not "five", so it just
// gets "th". The ending test also covers values spelled as grouped digits, which take a plain
// "th".
std::string ordinalize(std::string w, std::int64_t n) {
    struct Teen {
        int remainder;
        std::string_view word, ordinal;
    };
    static constexpr std::array<Teen, 3> teens = {
        Teen{11, "eleven", "eleventh"}, Teen{12, "twelve", "twelfth"},
        Teen{13, "thirteen", "thirteenth"}};
    // For 112 the remainder is 12, so "one hundred twelve" loses "twelve" and gains "twelfth"; a
    // bare "th" would give "twelveth".
    for (const auto& teen : teens) {
        if (n % 100 == teen.remainder && endsWith(w, teen.word)) {
            w.resize(w.size() - teen.word.size());
            return w.append(teen.ordinal);
        }
    }
    struct Ending {
        int remainder;
        std::string_view ending;
        std::size_t dropped;
        std::string_view appended;
    };
    // dropped counts the characters cut from the end before appended is added: 40 turns "forty"
    // into "fort" and then "fortieth". Remainders 4, 6 and 7 have no row because a plain "th"
    // suits them, as it does "hundred", which fails the "y" test for remainder 0.
    static constexpr std::array<Ending, 7> endings = {
        Ending{0, "y", 1, "ieth"},    Ending{1, "one", 3, "first"},  Ending{2, "two", 3, "second"},
        Ending{3, "three", 5, "third"}, Ending{5, "five", 4, "fifth"}, Ending{8, "eight", 5, "eighth"},
        Ending{9, "nine", 4, "ninth"}};
    for (const auto& e : endings) {
        if (n % 10 == e.remainder && endsWith(w, e.ending)) {
            w.resize(w.size() - e.dropped);
            return w.append(e.appended);
        }
    }
    return w.append("th");
}

// Callers pass no negative numbers, which matters because n % 100 would then be negative and match
// no row in ordinalize. Zero goes through the speller and becomes "zero" plus "th".
std::string ordinalWords(std::int64_t n) {
    if (n >= 1 && n <= 19) return std::string(kSmallOrdinals[static_cast<std::size_t>(n)]);
    auto spelled = SpellOut::shared().spell(n);
    if (!spelled) return decimal(n) + "th";
    return ordinalize(std::move(*spelled), n);
}

std::string ordinalFromText(std::string_view t) {
    // There is no ordinal of a negative number; "-3" is not "third".
    if (t.find('-') != std::string_view::npos || t.find("\u2212") != std::string_view::npos) return std::string(t);
    // Drops suffix letters and commas, so "21st" parses as 21.
    std::string kept = keepNumberCharacters(t, false);
    auto value = kept.empty() ? std::nullopt : parseInteger(kept);
    return value ? ordinalWords(*value) : std::string(t);
}

std::string yearWords(std::int64_t n) {
    // Splitting into two pairs of digits suits four-digit years alone; 987 and 12000 are read as
    // ordinary cardinals.
    if (n < 1000 || n > 9999) return cardinalOf(n);
    std::int64_t q = n / 100;
    std::int64_t r = n % 100;
    // Handling r == 0 here leaves 1 to 99 for the lines below. 1900 gives "nineteen hundred",
    // while 2000 is the exception among the even hundreds.
    if (r == 0) return n == 2000 ? std::string("two thousand") : cardinalOf(q) + " hundred";
    if (n >= 2001 && n <= 2009) return "two thousand " + cardinalOf(r);
    // 1984 splits into 19 and 84, "nineteen eighty-four"; a rest below ten takes "oh", so 1905
    // becomes "nineteen oh five".
    if (r >= 10) return cardinalOf(q) + " " + cardinalOf(r);
    return cardinalOf(q) + " oh " + cardinalOf(r);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// Characters that are not a single ASCII digit are skipped, and with none left the result is
// empty.
std::string spellDigits(std::string_view t) {
    std::vector<std::string> names;
    for (const auto& character : platform::text::graphemes(t)) {
        auto value = parseInteger(character);
        if (value && *value >= 0 && *value <= 9)
            names.emplace_back(kDigitNames[static_cast<std::size_t>(*value)]);
    }
    return joined(names, " ");
}

std::string telephoneWords(std::string_view t) { return spellDigits(keepNumberCharacters(t, false)); }

// A space is a character like the others, so "a b" comes out with three spaces between the
// letters.
std::string spellCharacters(std::string_view t) { return joined(platform::text::graphemes(t), " "); }

// Compiled on first use and then shared by later calls, as are the two patterns below.
const platform::Regex& digitRunPattern() {
    static const auto regex = platform::Regex::compileFixed(R"(\d+)");
    return *regex;
}
const platform::Regex& minutesPattern() {
    static const auto regex = platform::Regex::compileFixed(R"((\d+)')");
    return *regex;
}
const platform::Regex& secondsPattern() {
    static const auto regex = platform::Regex::compileFixed(R"((\d+)\")");
    return *regex;
}

// Separators and signs merely end a run, so "2023-12-25" gives 2023, 12 and 25. A run that
// parseInteger refuses is left out and the later ones move up a place, which affects the positions
// dateFromParts reads.
std::vector<std::int64_t> extractIntegers(std::string_view t) {
    std::u16string text = platform::toUtf16(t);
    std::vector<std::int64_t> integers;
    for (const auto& match : digitRunPattern().matches(std::u16string_view(text)))
        if (auto value = parseInteger(match.groupUtf8(text, 0))) integers.push_back(*value);
    return integers;
}

std::optional<std::string> month(std::int64_t k) {
    if (k < 1 || k > 12) return std::nullopt;
    return std::string(kMonthNames[static_cast<std::size_t>(k)]);
}

// Empty when the integers do not make a date in the format.
std::string dateFromParts(const std::vector<std::int64_t>& x, std::string_view fmt) {
    // Guards the indexing below. Integers beyond the needed count are ignored, so "1/2/2003/9"
    // still reads as a date.
    auto needs = [&](std::size_t count) { return x.size() >= count; };
    // A month outside 1 to 12 arrives as nullopt and empties the whole phrase, which makes
    // dateWords return its text instead.
    auto three = [](std::optional<std::string> a, std::optional<std::string> b,
                    std::optional<std::string> c) -> std::string {
        if (!a || !b || !c) return {};
        return *a + " " + *b + " " + *c;
    };
    auto two = [](std::optional<std::string> a, std::optional<std::string> b) -> std::string {
        if (!a || !b) return {};
        return *a + " " + *b;
    };
    if (fmt == "dmy") return needs(3) ? three(ordinalWords(x[0]), month(x[1]), yearWords(x[2])) : "";
    if (fmt == "ymd") return needs(3) ? three(yearWords(x[0]), month(x[1]), ordinalWords(x[2])) : "";
    if (fmt == "md") return needs(2) ? two(month(x[0]), ordinalWords(x[1])) : "";
    if (fmt == "dm") return needs(2) ? two(ordinalWords(x[0]), month(x[1])) : "";
    if (fmt == "y") return needs(1) ? yearWords(x[0]) : "";
    if (fmt == "m") return needs(1) ? month(x[0]).value_or("") : "";
    if (fmt == "d") return needs(1) ? ordinalWords(x[0]) : "";
    // Reached by "mdy" and by any format not matched above.
    return needs(3) ? three(month(x[0]), ordinalWords(x[1]), yearWords(x[2])) : "";
}

std::string dateWords(std::string_view t, std::optional<std::string_view> format) {
    auto integers = extractIntegers(t);
    if (integers.empty()) return std::string(t);
    // Case is folded but blanks are not trimmed, so " dmy" matches no format and is read as month,
    // day, year.
    std::string fmt = format ? platform::text::lowercased(*format) : std::string("mdy");
    std::string s = dateFromParts(integers, fmt);
    return s.empty() ? std::string(t) : s;
}

// Zero stands for no match as well as for a count too large to parse; durationWords leaves out a
// part whose count is zero.
std::int64_t markedCount(const platform::Regex& pattern, std::u16string_view text) {
    auto match = pattern.firstMatch(text);
    if (!match) return 0;
    return parseInteger(match->groupUtf8(text, 1)).value_or(0);
}

std::string durationWords(std::string_view t) {
    std::u16string text = platform::toUtf16(t);
    // Each mark is searched for separately over the whole text: 2'30" gives 2 and 30, and a text
    // with one mark gives one piece.
    std::int64_t minutes = markedCount(minutesPattern(), text);
    std::int64_t seconds = markedCount(secondsPattern(), text);
    std::vector<std::string> pieces;
    if (minutes > 0) pieces.push_back(cardinalOf(minutes) + (minutes == 1 ? " minute" : " minutes"));
    if (seconds > 0) pieces.push_back(cardinalOf(seconds) + (seconds == 1 ? " second" : " seconds"));
    return pieces.empty() ? std::string(t) : joined(pieces, " ");
}

// The pieces are views into s, which must outlive them. Setting start to end + 1 after the last
// piece moves it past s.size() and ends the loop.
std::vector<std::string_view> splitDroppingEmpty(std::string_view s, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t end = s.find(separator, start);
        if (end == std::string_view::npos) end = s.size();
        if (end > start) pieces.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string clockWords(std::string_view t) {
    std::vector<std::int64_t> integers;
    for (auto piece : splitDroppingEmpty(t, ':')) {
        std::string trimmed = platform::text::trimmingWhitespace(piece);
        if (trimmed.empty()) continue;
        // Pieces that are not integers are skipped, so "x:7:30" reads as 7:30, while "10:30 PM" is
        // left with one integer and comes back as written. Anything after the second integer is
        // ignored.
        if (auto value = parseInteger(trimmed)) integers.push_back(*value);
    }
    if (integers.size() < 2) return std::string(t);
    std::int64_t h = integers[0];
    std::int64_t m = integers[1];
    if (m == 0) return cardinalOf(h) + " o'clock";
    if (m > 9) return cardinalOf(h) + " " + cardinalOf(m);
    return cardinalOf(h) + " oh " + cardinalOf(m);
}

std::string timeWords(std::string_view t) {
    if (t.find('\'') != std::string_view::npos || t.find('"') != std::string_view::npos)
        return durationWords(t);
    if (t.find(':') != std::string_view::npos) return clockWords(t);
    return std::string(t);
}

// Needs d of at least 1, which fractionPhrase ensures. Apart from 2 and 4 the denominator is an
// ordinal, with "s" added unless n is 1 or -1: 5 and 21 give "five twenty-firsts".
std::string fractionFromParts(std::int64_t n, std::int64_t d) {
    // A numerator of minus one reads as singular too ("minus one half").
    bool single = n == 1 || n == -1;
    if (d == 2) return cardinalOf(n) + (single ? " half" : " halves");
    if (d == 4) return cardinalOf(n) + (single ? " quarter" : " quarters");
    return cardinalOf(n) + " " + ordinalWords(d) + (single ? "" : "s");
}

std::optional<std::string> fractionPhrase(std::string_view s) {
    auto pieces = splitDroppingEmpty(s, '/');
    // Empty pieces are already dropped, so "/3" has one piece and "1/2/3" has three; both are
    // refused.
    if (pieces.size() != 2) return std::nullopt;
    std::string numeratorText = platform::text::trimmingWhitespace(pieces[0]);
    if (numeratorText.empty()) return std::nullopt;
    auto numerator = parseInteger(numeratorText);
    auto denominator = parseInteger(platform::text::trimmingWhitespace(pieces[1]));
    if (!numerator || !denominator || *denominator < 1) return std::nullopt;
    return fractionFromParts(*numerator, *denominator);
}

std::string fractionWords(std::string_view t) {
    std::string u(t);
    // Makes "1+1/2" split the same way as "1 1/2".
    for (char& c : u)
        if (c == '+') c = ' ';
    auto pieces = splitDroppingEmpty(u, ' ');
    // The mixed reading needs exactly two pieces, an integer and a fraction. "2 / 5" splits into
    // three and is left to the plain reading below.
    if (pieces.size() == 2) {
        auto whole = parseInteger(pieces[0]);
        auto fraction = whole ? fractionPhrase(pieces[1]) : std::nullopt;
        if (fraction) return cardinalOf(*whole) + " and " + *fraction;
    }
    // Uses the text with its plus signs intact; parseInteger accepts the leading one in "+3/4".
    if (auto phrase = fractionPhrase(t)) return *phrase;
    return std::string(t);
}

}  // namespace

std::string interpret(std::string_view content, std::string_view interpretAs,
                      std::optional<std::string_view> format) {
    std::string key = platform::text::trimmingWhitespace(platform::text::lowercased(interpretAs));
    std::string t = platform::text::trimmingWhitespace(content);

    if (key == "characters" || key == "spell-out") return spellCharacters(t);
    if (key == "cardinal" || key == "number") return cardinalWords(t);
    if (key == "ordinal") return ordinalFromText(t);
    if (key == "year") {
        // Keeping just number characters lets "'99" and "AD 1066" through as 99 and 1066.
        std::string kept = keepNumberCharacters(t, false);
        auto value = kept.empty() ? std::nullopt : parseInteger(kept);
        return value ? yearWords(*value) : std::string(content);
    }
    if (key == "digits") return spellDigits(t);
    if (key == "date") return dateWords(t, format);
    if (key == "time") return timeWords(t);
    if (key == "telephone") return telephoneWords(t);
    if (key == "fraction") return fractionWords(t);
    return std::string(content);
}

}  // namespace coravox::SayAsInterpreter
