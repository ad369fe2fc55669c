#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/text/czech_numbers.h"
#include "core/text/normalization_options.h"
#include "core/text/token.h"

namespace velmar {

// Rewrites spoken Czech numbers, times and dates in written form (‹dvacet pět
// korun› → ‹25 Kč›, ‹ve čtvrt na osm› → ‹ve 7:15›, ‹dvacátého pátého
// prosince› → ‹25. 12.›) in the style of its options. Pure: the only shared
// state is the constant word tables, built once and only read.
//
// The passes work on the token list; all word lookups use the lower-cased
// token text.
class CzechNormalizer {
public:
    using Tokens = std::vector<Token>;

    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using WordSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;
    using WordValues = std::unordered_map<std::string, int, StringHash, std::equal_to<>>;
    // Ordered: the first entry that fits wins.
    using PrefixValues = std::vector<std::pair<std::string, int>>;

    struct TimeMatch {
        int hour = 0;
        int minute = 0;
        std::size_t length = 0;
        bool operator==(const TimeMatch&) const = default;
    };
    struct DateMatch {
        int day = 0;
        int month = 0;
        std::optional<int> year;
        std::size_t length = 0;
        bool operator==(const DateMatch&) const = default;
    };
    struct TextMatch {
        std::string text;
        std::size_t length = 0;
        bool operator==(const TextMatch&) const = default;
    };

    explicit CzechNormalizer(NormalizationOptions options = {});

    NormalizationOptions options;

    // Tokenize, the time, date and number passes, join, then drop spoken
    // self-corrections of a time or date. Never fails; the text comes back
    // unchanged when the options are disabled.
    std::string normalize(std::string_view text) const;

    // Tokens and join. The white space after the last token is dropped.
    static Tokens tokenize(std::string_view text);
    static std::string joinTokens(const Tokens& tokens);

    // The lower-cased text of token j, or the empty text past the end.
    static std::string word(const Tokens& tokens, std::size_t j);

    // Whether token j is digits of a code that every pass leaves as written:
    // digits joined to letters (‹CZ12345678›; a crowns or count word after
    // them, as in ‹25korun›, is no code) or a dotted run of three or more
    // numbers other than a date with a four-digit year (‹2.1.3›,
    // ‹192.168.1.1›, but ‹16.10.2026› is a date).
    static bool isWrittenCode(const Tokens& tokens, std::size_t j);

    // Number words.
    static const WordValues& unitWords();
    // The words said for one digit of a code or a phone number (‹nula›, ‹jedna›, ‹dvě› … ‹devět›).
    static const WordValues& digitWords();
    static const WordValues& teenWords();
    static const WordValues& tensWords();
    static const WordValues& fusedHundreds();
    static const WordSet& hundredForms();
    static const WordSet& thousandForms();
    static const PrefixValues& compoundPrefixes();
    static const PrefixValues& ordinalStems();
    static const WordSet& ordinalEndings();

    // One-word compounds with the unit first: ‹pětadvacet› 25.
    static std::optional<int> compoundTens(std::string_view word);
    // A word of a cardinal said in words (‹jedna›, ‹dvacet›, ‹sto›, ‹tisíc›, ‹pětadvacet›), lower-case.
    static bool isNumberWord(std::string_view word);
    // ‹prvního› 1, ‹čtvrtou› 4, ‹jedné› 1 (1 to 20 and 30).
    static std::optional<int> ordinalValue(std::string_view word);
    // ‹pětadvacátého› 25, ‹jednatřicátého› 31.
    static std::optional<int> compoundOrdinal(std::string_view word);
    // Decimal digits, with a space between thousands above four digits.
    static std::string groupedDigits(int64_t value);
    // "ve" or "v" before the value as it is read: ve dvou, ve třech, ve
    // dvanácti, ve dvaceti, ve dvou stech (2–4, 12–14, 20–49, 200–499, and
    // thousands as their count), v otherwise; nothing for a hundred and its
    // teens and tens, where both are said (ve sto, v sto).
    static std::optional<std::string_view> prepositionBefore(int64_t value);
    // Makes a "v" or "ve" just before token i agree with the value written
    // there: ‹ve tři odpoledne› is ‹v 15:00›.
    static void agreePreposition(Tokens& tokens, std::size_t i, int64_t value);

    // Times and dates.
    static const WordSet& hourNouns();
    static const WordSet& minuteNouns();
    static const WordSet& secondNouns();
    static const WordSet& dayparts();
    static const WordValues& afternoonOffsets();
    static const WordSet& timeConnectors();
    static const WordSet& rangePrepositions();
    static const WordSet& hourWords();
    static const WordSet& hourWordsGenitive();
    // The hour words with "jedna", "dva" and "nula".
    static const WordSet& plainHourWords();
    static const WordSet& weekdays();
    static const WordValues& monthWords();

    void applyTimes(Tokens& tokens) const;
    // Moves the start of a range into the afternoon when a daypart after its end did so with the end.
    void moveRangeStartIntoAfternoon(Tokens& tokens, std::size_t end, int endMinutes,
                                     const std::vector<std::size_t>& spoken) const;
    static std::optional<TimeMatch> matchTime(const Tokens& tokens, std::size_t i);
    // Hour and minute of a written time such as ‹9:30›.
    static std::optional<std::pair<int, int>> clockTime(std::string_view text);
    static bool isTimeContext(const Tokens& tokens, std::size_t j);
    static bool isDaypart(const Tokens& tokens, std::size_t j);

    void applyDates(Tokens& tokens) const;
    static std::optional<DateMatch> matchDate(const Tokens& tokens, std::size_t i);
    static std::optional<NumberMatch> ordinalDay(const Tokens& tokens, std::size_t i);
    static std::optional<int> monthNumber(std::string_view word);
    static std::optional<NumberMatch> matchYear(const Tokens& tokens, std::size_t j);
    static void replaceWithDate(Tokens& tokens, std::size_t i, std::size_t length, std::string text);

    // Drops the first of two times or dates that a correction phrase joins:
    // ‹v 10:30, teda ne v 11:00› → ‹v 11:00›.
    static std::string collapseCorrections(std::string_view text);

    // Counts, money, percentages, ranges and phone numbers.
    static const WordSet& countNouns();
    static const WordSet& decimalWords();
    static std::optional<std::string_view> unitSymbol(std::string_view word);
    static bool isCountOrUnit(std::string_view word);

    void applyNumbers(Tokens& tokens) const;
    static std::optional<TextMatch> matchSlashNumber(const Tokens& tokens, std::size_t i);
    static std::optional<TextMatch> matchPhone(const Tokens& tokens, std::size_t i);
    // A number, ‹lomeno› and a number: ‹13/5›.
    static std::optional<TextMatch> matchFraction(const Tokens& tokens, std::size_t i);
    std::optional<TextMatch> matchRange(const Tokens& tokens, std::size_t i) const;
    std::optional<TextMatch> matchDecimal(const Tokens& tokens, std::size_t i) const;
};

}  // namespace velmar
