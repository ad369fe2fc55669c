#include "text-normalisation/normalize.h"

#include <algorithm>
#include <vector>

#include "text-normalisation/custom_rules.h"
#include "text-normalisation/itn/en/cardinal.h"
#include "text-normalisation/itn/en/date.h"
#include "text-normalisation/itn/en/decimal.h"
#include "text-normalisation/itn/en/electronic.h"
#include "text-normalisation/itn/en/fraction.h"
#include "text-normalisation/itn/en/measure.h"
#include "text-normalisation/itn/en/money.h"
#include "text-normalisation/itn/en/ordinal.h"
#include "text-normalisation/itn/en/punctuation.h"
#include "text-normalisation/itn/en/telephone.h"
#include "text-normalisation/itn/en/time.h"
#include "text-normalisation/itn/en/whitelist.h"
#include "text-normalisation/itn/en/word.h"
#include "text-normalisation/pretokenizer.h"
#include "text-normalisation/text_routines.h"
#include "text-normalisation/tn/en/address.h"
#include "text-normalisation/tn/en/cardinal.h"
#include "text-normalisation/tn/en/date.h"
#include "text-normalisation/tn/en/decimal.h"
#include "text-normalisation/tn/en/electronic.h"
#include "text-normalisation/tn/en/fraction.h"
#include "text-normalisation/tn/en/math.h"
#include "text-normalisation/tn/en/measure.h"
#include "text-normalisation/tn/en/money.h"
#include "text-normalisation/tn/en/number_words.h"
#include "text-normalisation/tn/en/ordinal.h"
#include "text-normalisation/tn/en/range.h"
#include "text-normalisation/tn/en/roman.h"
#include "text-normalisation/tn/en/serial.h"
#include "text-normalisation/tn/en/telephone.h"
#include "text-normalisation/tn/en/time.h"
#include "text-normalisation/tn/en/whitelist.h"
#include "text-normalisation/tn/en/word.h"
#include "text-normalisation/unicode_text.h"

namespace textproc {

namespace {

using Rule = std::optional<std::string> (*)(std::string_view);

std::optional<std::string> itn_cardinal_plain(std::string_view span) {
    return itn::en::cardinal::parse_with(span, itn::en::cardinal::words_to_number);
}

std::optional<std::string> itn_cardinal_aviation(std::string_view span) {
    return itn::en::cardinal::parse_with(span, itn::en::cardinal::words_to_number_aviation);
}

// The first answer of `rules`, in order.
template <std::size_t N>
std::optional<std::string> first_answer(const Rule (&rules)[N], std::string_view span) {
    for (Rule rule : rules) {
        if (auto result = rule(span)) return result;
    }
    return std::nullopt;
}

bool is_lone_second(std::string_view word) { return ascii_lowercase(trim(word)) == "second"; }

// A span of the sentence form: its text, how many whitespace-delimited words it covers, where it
// stands among the pre-tokens [begin, end), and the pre-token after it (empty at the end of the text).
struct Span {
    std::string_view text;
    std::size_t words = 0;
    const std::vector<Pretoken>* tokens = nullptr;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view next;
};

// The marks that sit on the word before them in written text: "yes, please." and "32?".
bool is_closing_mark(std::string_view piece) {
    return piece.size() == 1 && std::string_view(",.?!:;").find(piece.front()) != std::string_view::npos;
}

// No pre-token is inert: every span goes to the chain.
constexpr auto kNoInertTokens = [](const std::vector<Pretoken>&, std::size_t) { return false; };

// Left to right, the longest span that `chain` changes wins; other pre-tokens are copied. With
// `glue_marks` a closing mark that a rule wrote for its spoken name goes on the word before it.
// `inert(tokens, k)` names pre-tokens that no rule reads, alone or among other inert ones: where a
// span's every token, the one before it and the one after it are inert, the chain cannot change
// it and is not asked, so plain prose costs one scan.
// Every pre-token may begin a span.
constexpr auto kEveryTokenBegins = [](const std::vector<Pretoken>&, std::size_t) { return true; };

template <typename Chain, typename Inert = decltype(kNoInertTokens), typename Begins = decltype(kEveryTokenBegins),
          typename Ends = decltype(kEveryTokenBegins)>
std::string rewrite_spans(std::string_view text, std::uint32_t max_span_tokens, const Chain& chain,
                          bool glue_marks = false, const Inert& inert = kNoInertTokens,
                          const Begins& begins = kEveryTokenBegins, const Ends& ends = kEveryTokenBegins) {
    const std::vector<Pretoken> tokens = pretokenize(text);
    const std::size_t n = tokens.size();
    const std::size_t longest = std::max<std::uint32_t>(max_span_tokens, 1);
    // The first token at or after k that is not inert, or n.
    std::vector<std::size_t> next_live(n + 1, n);
    for (std::size_t k = n; k-- > 0;) next_live[k] = inert(tokens, k) ? next_live[k + 1] : k;
    std::string out;
    std::string joined;                // the longest span at i; shorter spans are its prefixes
    std::vector<std::size_t> lengths;  // prefix length of the span that ends before k
    std::vector<std::size_t> words;
    std::size_t i = 0;
    while (i < n) {
        const std::size_t last = std::min(i + longest, n);
        // Every span at i, the word before it and the word after the longest one are inert, or
        // no rule begins on the word at i.
        if (((i == 0 || next_live[i - 1] != i - 1) && next_live[i] > std::min(last, n - 1)) || !begins(tokens, i)) {
            append_with_spacing(out, tokens[i].separator, tokens[i].text);
            ++i;
            continue;
        }
        joined = tokens[i].text;
        lengths.assign(1, joined.size());
        words.assign(1, 1);
        for (std::size_t k = i + 1; k < last; ++k) {
            joined += tokens[k].separator;
            joined += tokens[k].text;
            lengths.push_back(joined.size());
            words.push_back(words.back() + (tokens[k].separator == " " ? 1 : 0));
        }
        bool chosen = false;
        for (std::size_t end = last; end > i; --end) {
            // A span of several tokens ends only on a token a rule's reading can end on.
            if (end - i > 1 && !ends(tokens, end - 1)) continue;
            const Span span{std::string_view(joined).substr(0, lengths[end - i - 1]), words[end - i - 1], &tokens, i,
                            end, end < n ? std::string_view(tokens[end].text) : std::string_view()};
            const std::optional<std::string> result = chain(span);
            if (!result) continue;
            const std::string_view trimmed = trim(*result);
            if (trimmed.empty() || trimmed == span.text) continue;
            // "dot" names a mark inside an address, not a stop: "the dot moved" is no sentence end.
            const bool glued = glue_marks && !out.empty() && is_closing_mark(trimmed) &&
                               ascii_lowercase(span.text) != "dot";
            append_with_spacing(out, glued ? std::string_view() : std::string_view(tokens[i].separator),
                                glued ? trimmed : std::string_view(*result));
            i = end;
            chosen = true;
            break;
        }
        if (!chosen) {
            append_with_spacing(out, tokens[i].separator, tokens[i].text);
            ++i;
        }
    }
    return out;
}

// The word before the span, when a space parts them.
std::string_view previous_word(const Span& span) {
    if (span.begin == 0 || (*span.tokens)[span.begin].separator.empty()) return {};
    return (*span.tokens)[span.begin - 1].text;
}

// True when number words next to the span would be cut off from it although they do not read as
// one number with it: "ten thirty" read as "10 30" would split one spoken figure in two, so such
// words stay as spoken. Where all of them read as one number, only the span limits cut it.
bool cuts_a_spoken_number(const Span& span) {
    const std::vector<Pretoken>& tokens = *span.tokens;
    // "oh" counts here too: "oh seven" would lose its zero as "7".
    const auto number_word = [&](std::size_t k) {
        const std::string_view text = tokens[k].text;
        return itn::en::cardinal::is_number_word(text) || ascii_lowercase(text) == "oh";
    };
    std::size_t first = span.begin;
    std::size_t last = span.end;
    while (first > 0 && !tokens[first].separator.empty() && number_word(first - 1)) --first;
    while (last < tokens.size() && !tokens[last].separator.empty() && number_word(last)) ++last;
    if (first == span.begin && last == span.end) return false;
    std::string run = tokens[first].text;
    for (std::size_t k = first + 1; k < last; ++k) {
        run += tokens[k].separator;
        run += tokens[k].text;
    }
    return !itn::en::cardinal::is_number_phrase(run);
}

// The lower-cased text of pre-token k, or "" past the end.
std::string token_lower(const Span& span, std::size_t k) {
    return k < span.tokens->size() ? ascii_lowercase((*span.tokens)[k].text) : std::string();
}

template <std::size_t N>
bool one_of(const std::string_view (&words)[N], std::string_view word) {
    return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

// Number readers drop "a" and "and"; at the edge of a span such a word would be lost, so a span
// neither starts nor ends with "and", ends with "a", or starts with "a" unless a hundred or a
// scale follows ("a hundred", "a million"): "half past two and we left" keeps its "and".
bool drops_a_joining_word(const Span& span) {
    static constexpr std::string_view kCounted[] = {"hundred", "thousand", "million", "billion", "trillion",
                                                    "quarter", "half", "dozen"};
    const std::vector<std::string_view> words = split_whitespace(span.text);
    if (words.empty()) return false;
    const std::string first = ascii_lowercase(words.front());
    const std::string last = ascii_lowercase(words.back());
    if (first == "and" || last == "and" || last == "a") return true;
    return first == "a" && (words.size() < 2 || !one_of(kCounted, ascii_lowercase(words[1])));
}

// A number said before a street's name is its house number, read in groups as it is said
// ("four fifty six oak street" → "456 oak street"), never a clock time or a sum.
std::optional<std::string> house_number(const Span& span) {
    static constexpr std::string_view kStreetWords[] = {
        "street", "avenue", "road",    "drive",   "lane", "boulevard", "court", "place", "way", "circle",
        "parkway", "highway", "terrace", "trail", "square", "st",     "ave",   "rd",    "blvd"};
    static constexpr std::string_view kNotNames[] = {"on", "in", "at", "the", "of", "and", "to", "from",
                                                     "down", "up", "along", "near", "by", "a", "for", "or"};
    if (span.end - span.begin != span.words) return std::nullopt;  // words only, no marks
    for (std::size_t k = span.begin; k < span.end; ++k) {
        if (!itn::en::cardinal::is_number_word((*span.tokens)[k].text)) return std::nullopt;
    }
    std::size_t names = 0;
    for (std::size_t k = span.end; k < span.tokens->size() && names <= 3; ++k) {
        const Pretoken& token = (*span.tokens)[k];
        const std::string word = ascii_lowercase(token.text);
        if (token.separator.empty() || !all_ascii_letters(word)) return std::nullopt;
        if (one_of(kStreetWords, word)) {
            if (names == 0) return std::nullopt;  // "one way street" names no street
            const auto value = itn::en::cardinal::words_to_number_aviation(span.text);
            if (!value || *value < 1) return std::nullopt;
            return int128_to_string(*value);
        }
        if (itn::en::cardinal::is_number_word(word) || one_of(kNotNames, word)) return std::nullopt;
        ++names;
    }
    return std::nullopt;
}

// A lone "one" or "first" is prose in its idioms ("one of us", "no one", "a one off", "the first
// thing"); a lone "first" becomes "1st" only in a date, which the date rule reads.
bool is_prose_number_word(const Span& span) {
    static constexpr std::string_view kBeforeOne[] = {
        "a",   "an",   "no",   "any",  "every", "each",  "some",  "the",   "this",  "that", "which",
        "what", "another", "only", "such", "little", "right", "wrong", "last", "next",  "same", "other"};
    static constexpr std::string_view kAfterOne[] = {"of", "another", "off", "by", "day", "way"};
    if (span.words != 1 || span.end - span.begin != 1) return false;
    const std::string word = token_lower(span, span.begin);
    if (word == "first") return true;
    if (word != "one") return false;
    const std::string before = span.begin > 0 ? token_lower(span, span.begin - 1) : std::string();
    // "one by one": the second "one" is as much prose as the first.
    const bool by_one = before == "by" && span.begin > 1 && token_lower(span, span.begin - 2) == "one";
    return by_one || one_of(kBeforeOne, before) || one_of(kAfterOne, token_lower(span, span.end));
}

// Seven or ten digits said one by one are a telephone number: "555-0199", "555-123-4567".
std::optional<std::string> spoken_phone_number(const Span& span) {
    const std::vector<std::string_view> words = split_whitespace(span.text);
    if (words.size() != 7 && words.size() != 10) return std::nullopt;
    for (std::string_view word : words) {
        if (!itn::en::cardinal::digit_word(ascii_lowercase(word))) return std::nullopt;
    }
    return itn::en::telephone::format_phone_number(ascii_lowercase(span.text));
}

// Recognisers write "thirty-five" and "twenty-first": a hyphen between a tens word and a unit
// (or its ordinal) parts two words of one number.
std::string part_hyphenated_numbers(std::string_view text) {
    static constexpr std::string_view kTens[] = {"twenty", "thirty", "forty", "fifty", "sixty", "seventy",
                                                 "eighty", "ninety"};
    static constexpr std::string_view kUnits[] = {"one",   "two",    "three", "four",  "five",  "six",
                                                  "seven", "eight",  "nine",  "first", "second", "third",
                                                  "fourth", "fifth", "sixth", "seventh", "eighth", "ninth"};
    std::string out(text);
    for (std::size_t at = out.find('-'); at != std::string::npos; at = out.find('-', at + 1)) {
        std::size_t start = at;
        while (start > 0 && is_ascii_letter(out[start - 1])) --start;
        std::size_t end = at + 1;
        while (end < out.size() && is_ascii_letter(out[end])) ++end;
        const std::string left = ascii_lowercase(std::string_view(out).substr(start, at - start));
        const std::string right = ascii_lowercase(std::string_view(out).substr(at + 1, end - at - 1));
        if (one_of(kTens, left) && one_of(kUnits, right)) out[at] = ' ';
    }
    return out;
}

std::string replace_double_backquotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '`' && i + 1 < text.size() && text[i + 1] == '`') {
            out += '"';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::string normalize(std::string_view input, bool protect_second) {
    const std::string parted = part_hyphenated_numbers(trim(input));
    const std::string_view text = parted;
    static constexpr Rule kBeforeOrdinal[] = {
        custom_rules::parse,       itn::en::whitelist::parse, itn::en::punctuation::parse,
        itn::en::word::parse,      itn::en::time::parse,      itn::en::date::parse,
        itn::en::money::parse,     itn::en::measure::parse,   itn::en::decimal::parse,
        itn::en::telephone::parse, itn::en::electronic::parse, itn::en::fraction::parse,
    };
    if (auto result = first_answer(kBeforeOrdinal, text)) return *result;
    if (!(protect_second && is_lone_second(text))) {
        if (auto result = itn::en::ordinal::parse(text)) return *result;
    }
    if (auto result = itn_cardinal_plain(text)) return *result;
    return std::string(text);
}

std::string normalize_sentence_with_options(std::string_view input, std::uint32_t max_span_tokens,
                                            bool use_aviation_numbers, bool protect_second) {
    const std::string text = part_hyphenated_numbers(trim(input));
    if (text.empty()) return "";
    // In a sentence the whitelist and the address rules answer only for a span that is wholly
    // theirs, so that the words around a phrase or an address are read by the other rules.
    static constexpr Rule kAmounts[] = {itn::en::money::parse, itn::en::measure::parse};
    static constexpr Rule kDatesAndTimes[] = {itn::en::date::parse, itn::en::time::parse_clock};
    static constexpr Rule kFigures[] = {itn::en::decimal::parse, itn::en::fraction::parse};
    return rewrite_spans(text, max_span_tokens, [&](const Span& span) -> std::optional<std::string> {
        if (auto result = custom_rules::parse(span.text)) return result;
        if (auto result = house_number(span)) return result;
        if (auto result = itn::en::whitelist::parse_phrase(span.text, previous_word(span))) return result;
        if (auto result = itn::en::punctuation::parse(span.text)) return result;
        // Electronic addresses spell their words out ("a dot b at c dot d"); the number rules
        // would drop a joining word at the span's edge.
        const bool numbers = !drops_a_joining_word(span);
        if (numbers) {
            if (auto result = first_answer(kAmounts, span.text)) return result;
            if (use_aviation_numbers) {
                if (auto result = itn_cardinal_aviation(span.text)) return result;
            }
            if (auto result = first_answer(kDatesAndTimes, span.text)) return result;
        }
        if (auto result = itn::en::electronic::parse_whole(span.text)) return result;
        if (!numbers) return std::nullopt;
        if (auto result = first_answer(kFigures, span.text)) return result;
        if (is_prose_number_word(span)) return std::nullopt;
        if (!(protect_second && span.words == 1 && is_lone_second(span.text))) {
            if (auto result = itn::en::ordinal::parse(span.text)) return result;
        }
        if (auto result = spoken_phone_number(span)) return result;
        // The plain reading takes only words that say one number, so it needs no word limit: a
        // limit would cut "one million two hundred thousand" or a run of spoken digits in two.
        if (!use_aviation_numbers && !cuts_a_spoken_number(span)) return itn_cardinal_plain(span.text);
        return std::nullopt;
    }, true);
}

std::string tn_normalize(std::string_view input) {
    const std::string_view text = trim(input);
    static constexpr Rule kChain[] = {
        tn::en::whitelist::parse, tn::en::math::parse,      tn::en::roman::parse,   tn::en::money::parse,
        tn::en::measure::parse,   tn::en::date::parse,      tn::en::time::parse,    tn::en::fraction::parse,
        tn::en::electronic::parse, tn::en::range::parse,    tn::en::telephone::parse, tn::en::ordinal::parse,
        tn::en::decimal::parse,   tn::en::cardinal::parse,
    };
    if (auto result = first_answer(kChain, text)) return *result;
    return std::string(text);
}

namespace {

// The rules of the sentence chain in its order, each marked with what it needs to read anything:
// a digit in the span (every number, date, time and address is written with one), and a
// span that does not open on a plain word (amounts, measures, times and numbers start with their
// figure or sign; a date may start with its month).
struct SpanRule {
    Rule rule;
    bool needs_digit;
    bool opens_on_a_figure;
};

constexpr SpanRule kSpanRules[] = {
    {tn::en::whitelist::parse, false, false},     {tn::en::math::parse, false, false},
    {tn::en::roman::parse, false, false},         {tn::en::money::parse, false, true},
    {tn::en::measure::parse, false, true},        {tn::en::address::parse, true, true},
    {tn::en::date::parse, true, false},           {tn::en::time::parse, true, true},
    {tn::en::fraction::parse, true, true},        {tn::en::electronic::parse, false, false},
    {tn::en::range::parse, true, false},          {tn::en::decimal::parse_version, true, true},
    {tn::en::telephone::parse, true, false},      {tn::en::ordinal::parse, true, true},
    {tn::en::decimal::parse, true, true},         {tn::en::cardinal::parse, true, true},
    {tn::en::serial::parse, false, false},        {tn::en::word::parse, false, false},
};

// The sentence chain, asking only the rules that can read the span: a span of plain ASCII without
// a digit, or one that opens on a plain word, is not offered to the rules that need a figure.
std::optional<std::string> tn_parse_span_where(std::string_view span, bool opens_on_a_word) {
    if (span.empty()) return std::nullopt;
    bool figure = false;
    for (const char c : span) {
        if (is_ascii_digit(c) || static_cast<unsigned char>(c) >= 0x80) {
            figure = true;
            break;
        }
    }
    for (const SpanRule& entry : kSpanRules) {
        if ((entry.needs_digit && !figure) || (entry.opens_on_a_figure && opens_on_a_word)) continue;
        if (auto result = entry.rule(span)) return result;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> tn_parse_span(std::string_view span) { return tn_parse_span_where(span, false); }

namespace {

template <std::size_t N>
bool is_listed(const std::string_view (&words)[N], std::string_view word) {
    return one_of(words, ascii_lowercase(word));
}

bool starts_with_capital(std::string_view word) { return !word.empty() && word.front() >= 'A' && word.front() <= 'Z'; }

bool is_inert_for_tn(const std::vector<Pretoken>& tokens, std::size_t k);

// The months, in full and shortened, in small letters.
constexpr std::string_view kMonthWords[] = {
    "jan", "january", "feb", "february", "mar", "march", "apr", "april", "may", "jun", "june", "jul",
    "july", "aug", "august", "sep", "sept", "september", "oct", "october", "nov", "november", "dec", "december"};

// Words after which a round hundred is a year: "in 1800", "since 1900".
constexpr std::string_view kYearWords[] = {"in", "since", "until", "till", "year", "circa", "during", "before", "after"};

// A round year from 1100 to 1900 after a word that dates it: "eighteen hundred", not "one
// thousand eight hundred", which stays the reading of a quantity ("1500 people").
std::optional<std::string> round_year(const Span& span) {
    if (span.text.size() != 4 || !all_ascii_digits(span.text) || !is_listed(kYearWords, previous_word(span))) {
        return std::nullopt;
    }
    const auto value = parse_i64(span.text);
    if (!value || *value % 100 != 0 || *value < 1100 || *value > 1900) return std::nullopt;
    return tn::en::date::verbalize_year(static_cast<std::uint32_t>(*value));
}

// A three-digit emergency or service number that is called is said digit by digit: "dial 112".
std::optional<std::string> service_number(const Span& span) {
    if (span.text.size() != 3 || !all_ascii_digits(span.text)) return std::nullopt;
    const std::string before = ascii_lowercase(previous_word(span));
    if (before != "call" && before != "dial") return std::nullopt;
    return tn::en::spell_digits(span.text);
}

// Capitalised words that begin a sentence rather than name a saint: "Main St. Then we left."
constexpr std::string_view kSentenceStarters[] = {"the", "then", "it", "i",    "we",  "he",  "she", "they",
                                                  "this", "that", "a",  "an",  "there", "but", "and", "so"};

// "St." before a name is "Saint" ("St. Louis"); after a name it ends a street ("Main St."). The
// full stop of a sentence that ends on it stays.
std::optional<std::string> saint_or_street(const Span& span) {
    const bool dotted = span.text == "St.";
    if (!dotted && span.text != "St") return std::nullopt;
    const std::string_view before = previous_word(span);
    const bool after_name = starts_with_capital(before) || (!before.empty() && is_ascii_digit(before.front()));
    const bool before_name = starts_with_capital(span.next) && !(after_name && is_listed(kSentenceStarters, span.next));
    if (before_name) return std::string("Saint");
    if (!after_name) return std::nullopt;
    // A capitalised word after "Main St." starts the next sentence, so the dot is its full stop.
    return dotted && (span.next.empty() || starts_with_capital(span.next)) ? "Street." : "Street";
}

// A closing mark on the word before it: a stop, or a bracket or quote that ends a phrase.
bool closes_a_phrase(const Span& span) {
    if (span.next.empty()) return true;
    if (span.next.size() != 1 || !(*span.tokens)[span.end].separator.empty()) return false;
    return std::string_view(",.?!:;)]}\"").find(span.next.front()) != std::string_view::npos;
}

// After a number "in" is inches only where the phrase ends on it ("a 10 in", "a 6 in. pipe" with
// its dot, "(10 in)"); before a word or a number it is the preposition: "top 10 in the world",
// "1 in 5 people", "3 in a row", "3 in 2023".
bool ends_on_the_word_in(const Span& span) {
    const Pretoken& last = (*span.tokens)[span.end - 1];
    if (span.end - span.begin <= 1 || last.text != "in" || last.separator.empty() || closes_a_phrase(span)) return false;
    // After a measure in feet the inches go on it: "5 ft 10 in tall", "6 feet 2 in".
    static constexpr std::string_view kFeet[] = {"ft", "feet", "foot", "'"};
    const std::vector<Pretoken>& tokens = *span.tokens;
    const bool after_feet = span.begin >= 2 && one_of(kFeet, ascii_lowercase(tokens[span.begin - 1].text)) &&
                            all_ascii_digits(tokens[span.begin - 2].text);
    return !after_feet;
}

// A range of days after a month is read as days are: "June 3-5" is "June third to fifth".
std::optional<std::string> day_range_after_month(const Span& span) {
    if (span.end - span.begin != 1 || !starts_with_capital(previous_word(span)) ||
        !is_listed(kMonthWords, previous_word(span))) {
        return std::nullopt;
    }
    const std::size_t dash = span.text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view first = span.text.substr(0, dash);
    const std::string_view last = span.text.substr(dash + 1);
    if (first.empty() || last.empty() || first.size() > 2 || last.size() > 2 || !all_ascii_digits(first) ||
        !all_ascii_digits(last)) {
        return std::nullopt;
    }
    const auto from = parse_i64(first);
    const auto to = parse_i64(last);
    if (!from || !to || *from < 1 || *to > 31 || *from >= *to) return std::nullopt;
    return tn::en::date::day_ordinal_words(static_cast<std::uint32_t>(*from)) + " to " +
           tn::en::date::day_ordinal_words(static_cast<std::uint32_t>(*to));
}

// A five-digit zip code, or zip+4, after a state's code or the word "zip" is said digit by digit:
// "Beverly Hills, CA 90210", "my zip code is 90210".
std::optional<std::string> zip_code(const Span& span) {
    static constexpr std::string_view kStates[] = {
        "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "DC", "FL", "GA", "HI", "ID", "IL", "IN", "IA", "KS",
        "KY", "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE", "NV", "NH", "NJ", "NM", "NY", "NC",
        "ND", "OH", "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY"};
    if (span.end - span.begin != 1) return std::nullopt;
    const std::string_view text = span.text;
    const bool five = text.size() == 5 && all_ascii_digits(text);
    const bool plus_four = text.size() == 10 && text[5] == '-' && all_ascii_digits(text.substr(0, 5)) &&
                           all_ascii_digits(text.substr(6));
    if (!five && !plus_four) return std::nullopt;
    bool named = one_of(kStates, previous_word(span));
    const std::vector<Pretoken>& tokens = *span.tokens;
    for (std::size_t back = 1; !named && back <= 4 && back <= span.begin; ++back) {
        const std::string word = ascii_lowercase(tokens[span.begin - back].text);
        named = word == "zip" || word == "zipcode";
    }
    if (!named) return std::nullopt;
    std::string spoken = tn::en::spell_digits(text.substr(0, 5));
    if (plus_four) spoken += " " + tn::en::spell_digits(text.substr(6));
    return spoken;
}

// An amount with its unit between "a" and a word in small letters describes that word, so the unit
// is said in the singular: "a 45° angle" is "a forty five degree angle", "a 5 km run" "a five
// kilometer run".
std::optional<std::string> measure_before_noun(const Span& span) {
    const std::string before = ascii_lowercase(previous_word(span));
    if (before != "a" && before != "an") return std::nullopt;
    if (span.next.empty() || span.next.front() < 'a' || span.next.front() > 'z' ||
        (*span.tokens)[span.end].separator.empty()) {
        return std::nullopt;
    }
    return tn::en::measure::parse_before_noun(span.text);
}

// A capital alone after a full stop and a space, with no dot of its own, begins the next
// sentence ("It was I. I knew it."); it is no initial for the initials before it to take in.
bool ends_on_a_capital_after_a_stop(const Span& span) {
    const std::vector<Pretoken>& tokens = *span.tokens;
    if (span.end - span.begin < 3) return false;
    const Pretoken& last = tokens[span.end - 1];
    return last.text.size() == 1 && last.text.front() >= 'A' && last.text.front() <= 'Z' && last.separator == " " &&
           tokens[span.end - 2].text == ".";
}

// Words after which a name is spoken to ("Tell George", "Thanks David", "Hi Mary").
constexpr std::string_view kAddressingWords[] = {"tell", "told", "ask", "asked", "thanks", "thank", "remind",
                                                 "hi",   "hey",  "dear", "sorry", "let",   "show",  "promise"};

// What only the pronoun takes after it: a modal, "am", "do", or a verb in the bare form a ruler
// never takes ("Elizabeth I dies", not "die").
constexpr std::string_view kFirstPersonWords[] = {
    "am",      "will",    "would", "can",    "could",   "shall",    "should",     "may",     "might",  "must",
    "do",      "did",     "don",   "didn",   "have",    "think",    "know",       "hope",    "love",   "miss",
    "want",    "need",    "guess", "believe", "feel",   "appreciate", "agree",    "mean",    "see",    "say",
    "wish",    "like",    "bet",   "suppose", "promise", "understand", "remember", "forgot", "thought", "said",
    "told",    "called",  "just",  "really", "also",    "still",    "never",      "always",  "owe",    "got"};

// The endings the pronoun takes after an apostrophe ("I'll", "I'm"); a ruler takes "'s".
constexpr std::string_view kPronounContractions[] = {"m", "ll", "d", "ve"};

// "it" opens a cleft sentence one or two words before the name: "Was it John I saw?", "It was
// Mary I met".
bool name_follows_cleft_it(const std::vector<Pretoken>& tokens, std::size_t name) {
    if (name >= 1 && ascii_lowercase(tokens[name - 1].text) == "it") return true;
    if (name < 2 || ascii_lowercase(tokens[name - 2].text) != "it") return false;
    const std::string verb = ascii_lowercase(tokens[name - 1].text);
    return verb == "was" || verb == "is";
}

// "George I" is the pronoun after a name that is spoken to, in a cleft sentence, or before what
// only "I" says ("Tell George I said hello", "Was it John I saw?", "Peter I think", "John I'll
// call"); it stays a ruler at the end, before a closing mark, "'s" or "of", and before any other
// word ("Elizabeth I died in 1603", "Henry I of England", "Henry I's reign"). `k` is the "I", the
// name before it.
bool is_pronoun_after_name(const std::vector<Pretoken>& tokens, std::size_t k) {
    if (k + 1 >= tokens.size()) return false;
    const Pretoken& next = tokens[k + 1];
    if (next.separator.empty()) {
        // "I." and "I," stay
        return next.text == "'" && k + 2 < tokens.size() && tokens[k + 2].separator.empty() &&
               one_of(kPronounContractions, ascii_lowercase(tokens[k + 2].text));
    }
    const std::string following = ascii_lowercase(next.text);
    if (following == "of" || !all_ascii_letters(following)) return false;
    if (one_of(kFirstPersonWords, following)) return true;
    // "It was Henry I who built it" names the ruler.
    constexpr std::string_view kAfterARuler[] = {"who", "whom", "whose", "which", "that", "and", "or", "was", "is"};
    if (k >= 1 && tokens[k].separator == " " && name_follows_cleft_it(tokens, k - 1) && !one_of(kAfterARuler, following)) {
        return true;
    }
    const bool spoken_to = k >= 2 && tokens[k - 1].separator == " " && one_of(kAddressingWords, ascii_lowercase(tokens[k - 2].text));
    return spoken_to;
}

// A sentence keeps its stops: a span may end on a "," of its own never, and on a "." only as the
// dot of an abbreviation ("Dr.", "etc."); a dot that ends the text comes back after its reading.
// A dot before a word in small letters ends no sentence ("5 ft. tall"): any rule may read it, and
// an abbreviation's dot goes with the abbreviation.
// "in." and "No." are abbreviations only before a number ("No. 5"); otherwise they are words, and
// so is "in" after a number with more of the phrase after it.
std::optional<std::string> tn_sentence_span(const Span& span) {
    if (auto street = saint_or_street(span)) return street;
    // A span that opens on a plain word is read only by the rules that can begin on one.
    const bool opens_on_a_word = is_ascii_letter(span.text.front()) && is_inert_for_tn(*span.tokens, span.begin);
    const auto parse_span = [&](std::string_view text) { return tn_parse_span_where(text, opens_on_a_word); };
    if (span.end - span.begin == 2 && (*span.tokens)[span.begin + 1].text == "I" &&
        is_pronoun_after_name(*span.tokens, span.begin + 1)) {
        return std::nullopt;
    }
    if (auto year = round_year(span)) return year;
    if (auto days = day_range_after_month(span)) return days;
    if (auto zip = zip_code(span)) return zip;
    if (auto digits = service_number(span)) return digits;
    if (ends_on_the_word_in(span) || ends_on_a_capital_after_a_stop(span)) return std::nullopt;
    if (auto measure = measure_before_noun(span)) return measure;
    const char last = span.text.back();
    if (last == ',') return std::nullopt;
    if (last != '.') return parse_span(span.text);
    const bool before_number = !span.next.empty() && is_ascii_digit(span.next.front());
    if ((span.text == "in." || span.text == "No.") && !before_number) return std::nullopt;
    if (!span.next.empty() && span.next.front() >= 'a' && span.next.front() <= 'z') {
        if (auto reading = parse_span(span.text)) return reading;
        // The dot of an abbreviation that its rule reads without one: "5 ft. tall".
        const std::string_view before = span.text.substr(0, span.text.size() - 1);
        if (!before.empty() && is_ascii_letter(before.back())) return parse_span(before);
        return std::nullopt;
    }
    auto reading = tn::en::whitelist::parse(span.text);
    if (!reading) return std::nullopt;
    if (span.next.empty()) *reading += '.';
    return reading;
}

// The nearest pre-token on the side `step` (-1 or +1) of k that is no full stop is another "I".
bool stop_parted_from_another_i(const std::vector<Pretoken>& tokens, std::size_t k, int step) {
    for (std::size_t at = k; step < 0 ? at > 0 : at + 1 < tokens.size();) {
        at = step < 0 ? at - 1 : at + 1;
        if (tokens[at].text != ".") return tokens[at].text == "I";
    }
    return false;
}

// The pronoun "I" is read only as a numeral after a word that takes one ("Chapter I", "World War
// I", "Elizabeth I"), and as an initial beside another "I" that only full stops part from it
// ("I. I.", which the initials rule joins).
bool is_pronoun_i(const std::vector<Pretoken>& tokens, std::size_t k) {
    if (k > 0 && tokens[k].separator == " " && tn::en::roman::parse(tokens[k - 1].text + " I") &&
        !is_pronoun_after_name(tokens, k)) {
        return false;
    }
    return !stop_parted_from_another_i(tokens, k, -1) && !stop_parted_from_another_i(tokens, k, +1);
}

// Pre-tokens that no written-to-spoken rule reads, alone or next to each other: the marks of
// plain prose, "a", the letter after an apostrophe ("don't", "it's"), the pronoun "I", and words
// of two or more letters, capitalised at most on the first, that name no abbreviation ("in" and
// "no" are read only before a number, which is no inert token). Other capitals ("XVI", "NASA"),
// digits and symbols are never inert.
bool is_inert_for_tn(const std::vector<Pretoken>& tokens, std::size_t k) {
    const std::string_view text = tokens[k].text;
    if (text == "I") return is_pronoun_i(tokens, k);
    if (text.size() == 1) {
        const char c = text.front();
        if (std::string_view(",.;:!?()\"'").find(c) != std::string_view::npos) return true;
        if (c == 'a') return true;
        return c >= 'a' && c <= 'z' && k > 0 && tokens[k].separator.empty() && tokens[k - 1].text == "'";
    }
    if (text.empty() || !is_ascii_letter(text.front())) return false;
    bool letters_only = true;
    for (std::size_t at = 1; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= 'a' && c <= 'z') continue;
        // "well-known": a hyphen between small letters.
        if (c == '-' && at + 1 < text.size() && text[at - 1] >= 'a' && text[at - 1] <= 'z' && text[at + 1] >= 'a' &&
            text[at + 1] <= 'z') {
            letters_only = false;
            continue;
        }
        return false;
    }
    if (!letters_only) return true;
    const std::string lowered = ascii_lowercase(text);
    return lowered == "in" || lowered == "no" || !tn::en::whitelist::is_abbreviation_word(text);
}

// Words in small letters that a written-to-spoken rule begins on: the words before a numeral
// ("part ii", "chapter iv"), months ("may 5") and the abbreviations "in" and "no" before a number.
constexpr std::string_view kSmallBeginners[] = {
    "part", "class", "chapter", "article", "section", "paragraph", "war",   "volume",   "vol",    "book",
    "act",  "scene", "phase",   "stage",   "type",    "title",     "in",    "no",       "monday", "tuesday",
    "wednesday", "thursday", "friday", "saturday", "sunday", "mid"};

// A word in small letters that no rule begins on is read only inside a span that starts before it
// or as itself: trying the spans that start on it asks every rule for nothing, and near a number
// that is sixteen spans for each such word.
bool begins_a_tn_span(const std::vector<Pretoken>& tokens, std::size_t k) {
    if (!is_inert_for_tn(tokens, k)) return true;
    const std::string_view text = tokens[k].text;
    if (text == "a") return false;
    // A closing mark or a quote begins nothing; a dot only a decimal glued to it (".5").
    if (text.size() == 1 && std::string_view(",;:!?)\"").find(text.front()) != std::string_view::npos) return false;
    if (text == ".") {
        return k + 1 < tokens.size() && tokens[k + 1].separator.empty() && !tokens[k + 1].text.empty() &&
               is_ascii_digit(tokens[k + 1].text.front());
    }
    if (text.size() < 2 || text.front() < 'a' || text.front() > 'z') return true;
    return one_of(kSmallBeginners, text) || one_of(kMonthWords, text);
}

// Words in small letters a reading ends on besides the units: clock periods and zones, eras,
// scales, months and "percent" ("7:30 pm", "500 BC" in small letters, "$5 million", "3 june").
constexpr std::string_view kSmallEnders[] = {
    "am",  "pm",   "utc", "gmt",  "est", "edt",  "cst", "cdt",  "mst",  "mdt",  "pst",   "pdt",    "bst",
    "cet", "ad",   "bc",  "bce",  "ce",  "hundred", "thousand", "million", "billion", "trillion", "percent",
    "clock", "dozen", "half", "quarter"};

// A word in small letters that neither a rule reads nor ends a reading ("people", "of the") is
// never the last token of a span of several: no rule's reading ends on it, and near a number that
// spares most of the sixteen spans at each start.
bool ends_a_tn_span(const std::vector<Pretoken>& tokens, std::size_t k) {
    if (!is_inert_for_tn(tokens, k)) return true;
    const std::string_view text = tokens[k].text;
    if (text.size() < 2 || !all_ascii_letters(text) || text.front() < 'a' || text.front() > 'z') return true;
    return one_of(kSmallEnders, text) || one_of(kMonthWords, text) || tn::en::measure::is_unit_word(text);
}

}  // namespace

std::string tn_normalize_sentence_with_max_span(std::string_view input, std::uint32_t max_span_tokens) {
    const std::string_view trimmed = trim(input);
    if (trimmed.empty()) return "";
    const std::string text = replace_double_backquotes(trimmed);
    return rewrite_spans(text, max_span_tokens, tn_sentence_span, false, is_inert_for_tn, begins_a_tn_span,
                         ends_a_tn_span);
}

}  // namespace textproc
