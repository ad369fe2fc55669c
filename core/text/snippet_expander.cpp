/*
 * Replaces spoken triggers in a text by their stored expansions. expand cuts the text into word
 * tokens and sentence pieces, tries the snippets in list order and writes each hit into a working
 * UTF-16 copy, so a later snippet reads what an earlier one left. Matching compares normalised
 * words, while the replaced ranges refer to the text as written; both are worked out again after a
 * replacement. resolve fills the placeholders of an expansion before it goes in, and the log of
 * edits is replayed at the end to tell where inserted text lies.
 */
#include "core/text/snippet_expander.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <span>
#include <utility>

#include "core/text/calendar_day.h"
#include "core/text/correction_keys.h"
#include "core/text/regex_cache.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace velmar {
namespace text = platform::text;
using platform::Utf16Range;

namespace {

// Single hyphens or apostrophes join a word from the inside: ‹rock’n’roll› is one token, ‹a - b›
// gives two. No sentence mark is in the pattern, so a token never straddles two pieces of
// sentenceRanges.
constexpr std::string_view kWordPattern = "[\\p{L}\\p{N}]+(?:[-'’][\\p{L}\\p{N}]+)*";
// Group 1 is the name, group 2 the optional signed offset. Braces that do not fit, such as
// {datum+x}, give no match and stay in the text.
constexpr std::string_view kPlaceholderPattern = "\\{\\s*([\\p{L}]+)\\s*([+-]\\s*\\d+)?\\s*\\}";

// A normalised word prepared for comparison: its characters (grapheme
// clusters) as byte bounds, and whether it holds a numeric character.
struct Word {
    std::string text;
    std::vector<uint32_t> bounds;  // character boundaries, 0 … text.size()
    bool numeric = false;

    std::size_t length() const { return bounds.size() - 1; }
    std::string_view character(std::size_t i) const {
        return std::string_view(text).substr(bounds[i], bounds[i + 1] - bounds[i]);
    }
};

// Finds the character bounds by the cheapest way that suits the word: bytes for ASCII, scalars
// where the fold table covers it, grapheme clusters for the rest. The leading 0 makes length() of
// an empty word 0.
Word makeWord(std::string normalized) {
    Word word;
    word.text = std::move(normalized);
    const bool ascii =
        std::all_of(word.text.begin(), word.text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    word.bounds.push_back(0);
    if (ascii) {
        // Words hold no line breaks, so every byte is a character of its own.
        for (std::size_t i = 0; i < word.text.size(); ++i) word.bounds.push_back(static_cast<uint32_t>(i + 1));
        word.numeric = std::any_of(word.text.begin(), word.text.end(), [](char c) { return c >= '0' && c <= '9'; });
        return word;
    }
    // Through the fold table every scalar is a character of its own.
    thread_local std::u32string folds;  // reused: words are short, but many
    if (correction_detail::tableFolds(word.text, folds)) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(word.text.data());
        for (std::size_t i = 1; i <= word.text.size(); ++i) {
            // Bytes of the form 10xxxxxx continue a scalar, so no bound goes before them. ‹zlutý›
            // has 6 bytes but gets the bounds 0, 1, 2, 3, 4, 6 and counts 5 characters.
            if (i == word.text.size() || (bytes[i] & 0xC0) != 0x80) word.bounds.push_back(static_cast<uint32_t>(i));
        }
        for (char32_t c : text::scalars(word.text)) {
            if (text::isNumberScalar(c)) {
                word.numeric = true;
                break;
            }
        }
        return word;
    }
    uint32_t offset = 0;
    for (const std::string& g : text::graphemes(word.text)) {
        offset += static_cast<uint32_t>(g.size());
        word.bounds.push_back(offset);
    }
    for (char32_t c : text::scalars(word.text)) {
        if (text::isNumberScalar(c)) {
            word.numeric = true;
            break;
        }
    }
    return word;
}

// Levenshtein distance of at most 1.
bool withinOneEdit(const Word& a, const Word& b) {
    // The sizes are unsigned; ordering the words first keeps n - m from wrapping around.
    const Word& longer = a.length() >= b.length() ? a : b;
    const Word& shorter = a.length() >= b.length() ? b : a;
    const std::size_t n = longer.length();
    const std::size_t m = shorter.length();
    if (n - m > 1) return false;
    std::size_t i = 0;
    while (i < m && longer.character(i) == shorter.character(i)) ++i;
    if (i == m) return true;  // equal, or one character appended
    if (n == m) {
        // One substitution: the rest must agree.
        for (std::size_t k = i + 1; k < n; ++k) {
            // ‹podpsi› and ‹podpis› first differ at 4 and differ again at 5, so a swap is refused.
            if (longer.character(k) != shorter.character(k)) return false;
        }
        return true;
    }
    // One insertion into the shorter word at i.
    for (std::size_t k = i; k < m; ++k) {
        // For ‹adressa› and ‹adresa› the scan stops at i = 5; skipping the second s lines up the
        // final a of both, so they match.
        if (longer.character(k + 1) != shorter.character(k)) return false;
    }
    return true;
}

// Equal words match whatever their length or digits. Tolerance is refused for numbers, since 2025
// and 2024 are one edit apart yet differ in meaning, and for short words, where one edit easily
// gives another word.
bool wordsMatchPrepared(const Word& token, const Word& trigger, bool tolerant) {
    if (token.text == trigger.text) return true;
    if (!tolerant) return false;
    if (token.numeric || trigger.numeric) return false;
    if (std::min(token.length(), trigger.length()) < 5) return false;
    return withinOneEdit(token, trigger);
}

// Walks trigger words and tokens side by side without backtracking and returns the index just
// after the last token used. An empty trigger would match at once and end at start, so expand
// skips such triggers beforehand.
std::optional<std::size_t> matchEndPrepared(const std::vector<Word>& trigger, bool tolerant,
                                            std::span<const Word> tokens, std::size_t start) {
    std::size_t pos = start;
    for (const Word& w : trigger) {
        if (pos >= tokens.size()) return std::nullopt;
        const Word& token = tokens[pos];
        if (wordsMatchPrepared(token, w, tolerant)) {
            pos += 1;
            continue;
        }
        // A spelled-out letter glued to the next word: ‹e mail› for ‹email›.
        if (token.length() == 1 && !SnippetExpander::oneLetterWords().contains(token.text) && pos + 1 < tokens.size() &&
            wordsMatchPrepared(makeWord(token.text + tokens[pos + 1].text), w, tolerant)) {
            // Two tokens served one trigger word. Tolerance applies to the glued word too: ‹e
            // maily› can match ‹email›, 6 against 5 characters.
            pos += 2;
            continue;
        }
        return std::nullopt;
    }
    return pos;
}

bool isCommandPrefix(std::string_view word) {
    return std::find(SnippetExpander::commandPrefixes.begin(), SnippetExpander::commandPrefixes.end(), word) !=
           SnippetExpander::commandPrefixes.end();
}

// The word tokens of one state of the text with their prepared words.
struct Tokenized {
    // tokens and words run in parallel: one index gives both the place in the text and the
    // prepared form. They go stale as soon as the text changes.
    std::vector<SnippetExpander::WordToken> tokens;
    std::vector<Word> words;

    explicit Tokenized(std::u16string_view text) : tokens(SnippetExpander::wordTokens(text)) {
        words.reserve(tokens.size());
        for (const auto& token : tokens) words.push_back(makeWord(token.word));
    }
};

// Takes the tokens that lie wholly in the sentence and asks the trigger to use them up exactly,
// apart from a leading command word. The range starts at the first token, so an opening quote
// before it stays.
std::optional<Utf16Range> standaloneMatch(std::u16string_view text, const Tokenized& all, Utf16Range sentence,
                                          const std::vector<Word>& trigger, bool tolerant) {
    std::size_t first = 0;
    while (first < all.tokens.size() && all.tokens[first].range.location < sentence.location) ++first;
    std::size_t last = first;
    while (last < all.tokens.size() && all.tokens[last].range.end() <= sentence.end()) ++last;
    if (first == last) return std::nullopt;

    std::size_t candidatesStart = first;
    // The command word is set aside before the comparison, so a standalone trigger that itself
    // begins with ‹vlož› finds nothing in ‹Vlož podpis.›.
    if (isCommandPrefix(all.tokens[first].word)) ++candidatesStart;
    const std::span<const Word> candidates(all.words.data() + candidatesStart, last - candidatesStart);
    auto end = matchEndPrepared(trigger, tolerant, candidates, 0);
    if (!end || *end != candidates.size()) return std::nullopt;

    int64_t location = all.tokens[first].range.location;
    // The closing marks go with the trigger, even past this sentence: in ‹vloz podpis!?› the ? is
    // a piece of its own but is removed too. A semicolon stays.
    auto stop = static_cast<std::size_t>(all.tokens[last - 1].range.end());
    while (stop < text.size() && (text[stop] == u'.' || text[stop] == u'!' || text[stop] == u'?')) ++stop;
    return Utf16Range{location, static_cast<int64_t>(stop) - location};
}

struct AnywhereMatch {
    Utf16Range range;
    int64_t triggerLocation = 0;  // where the first trigger word stood
};

// Returns the first match whose first trigger word starts at p or later. It searches the tokens of
// the whole text, so a trigger may run across a sentence end.
std::optional<AnywhereMatch> anywhereMatch(const Tokenized& all, int64_t p, const std::vector<Word>& trigger,
                                           bool tolerant) {
    std::size_t i = 0;
    while (i < all.tokens.size() && all.tokens[i].range.location < p) ++i;
    for (; i < all.tokens.size(); ++i) {
        auto end = matchEndPrepared(trigger, tolerant, all.words, i);
        if (!end) continue;
        int64_t location = all.tokens[i].range.location;
        if (i > 0 && isCommandPrefix(all.tokens[i - 1].word)) location = all.tokens[i - 1].range.location;
        const int64_t stop = all.tokens[*end - 1].range.end();
        return AnywhereMatch{Utf16Range{location, stop - location}, all.tokens[i].range.location};
    }
    return std::nullopt;
}

// One replacement, in UTF-16 units and in the coordinates the text had at that moment. The edits
// must therefore be replayed in the order they were made.
struct Edit {
    int64_t location;
    int64_t replaced;  // replaced length
    int64_t inserted;  // inserted length
};

// Follows every stretch through the later edits. An edit may work inside an
// earlier insertion (its expansion held another trigger): a stretch that the
// edit cuts into then keeps covering the text that took the cut part's place,
// so that it never reaches outside the text or into dictated words.
std::vector<Utf16Range> insertedRanges(const std::vector<Edit>& edits) {
    std::vector<Utf16Range> ranges;
    for (const Edit& edit : edits) {
        const int64_t replacedEnd = edit.location + edit.replaced;
        const int64_t change = edit.inserted - edit.replaced;
        for (Utf16Range& range : ranges) {
            // A stretch behind the edit moves by the change in length. Otherwise its start stays,
            // or is pulled back to the edit if it lay in the replaced part.
            const int64_t start =
                range.location >= replacedEnd ? range.location + change : std::min(range.location, edit.location);
            int64_t end = range.end();
            // Example: ‹ahoj› became ‹Dobrý den›, giving {0, 9}; then ‹den a› at 6, 5 units long,
            // becomes X. The old end 9 lies between 6 and 11, so the stretch now ends at 6 + 1 =
            // 7.
            if (end > edit.location) end = end >= replacedEnd ? end + change : edit.location + edit.inserted;
            range = {start, end - start};
        }
        ranges.push_back({edit.location, edit.inserted});
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const Utf16Range& a, const Utf16Range& b) { return a.location < b.location; });
    std::vector<Utf16Range> merged;
    for (const Utf16Range& range : ranges) {
        if (!merged.empty() && range.location <= merged.back().end()) {
            // A stretch may lie inside the one before it, as {0, 2} in {0, 11}; without max the
            // longer one would be cut short.
            const int64_t end = std::max(merged.back().end(), range.end());
            merged.back().length = end - merged.back().location;
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

void replaceRange(std::u16string& text, Utf16Range range, std::u16string_view with) {
    text.replace(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length), with);
}

// "+5", "- 3": spaces dropped, then a sign and ASCII digits that fit 64 bits.
int64_t placeholderOffset(std::string_view group) {
    std::string digits;
    for (char c : group) {
        // A tab passes the pattern's white space but is kept here, so it fails the digit test
        // below and the offset becomes 0.
        if (c != ' ') digits.push_back(c);
    }
    if (digits.size() < 2 || (digits[0] != '+' && digits[0] != '-')) return 0;
    if (!std::all_of(digits.begin() + 1, digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    // from_chars reads a leading minus but no plus, so the plus is skipped.
    const char* begin = digits.data() + (digits[0] == '+' ? 1 : 0);
    const char* end = digits.data() + digits.size();
    int64_t value = 0;
    auto [ptr, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || ptr != end) return 0;
    return value;
}

}  // namespace

SnippetExpander::SnippetExpander(NormalizationOptions options, std::chrono::system_clock::time_point now,
                                 Clipboard clipboard, std::string timeZone)
    : options(options), now(now), clipboard(std::move(clipboard)), timeZone(std::move(timeZone)) {}

// Czech words in normalised form. ‹e› is not among them, which lets ‹e mail› be read as ‹email›,
// while ‹a pak› stays two words.
const std::unordered_set<std::string>& SnippetExpander::oneLetterWords() {
    static const std::unordered_set<std::string> words{"a", "i", "o", "u", "s", "k", "v", "z"};
    return words;
}

// Tries the fold table first. If that does not settle the word, it starts again with plain
// lower-casing for ASCII or the full folding. The result can be empty, as for ‹-›.
std::string SnippetExpander::normalizedWord(std::string_view word) {
    // Latin letters fold one by one through the table, without a pass of the
    // full folding. White space or a hyphen other than "-" takes the full one.
    thread_local std::u32string folds;  // reused: words are short, but many
    if (correction_detail::tableFolds(word, folds)) {
        std::u32string kept;
        bool tableDone = true;
        for (std::size_t i = 0; i < folds.size() && tableDone; ++i) {
            const char32_t folded = folds[i];
            if (folded == correction_detail::kDropped) {
                tableDone = false;
            } else if (folded != U'\'' && folded != U'’') {
                kept.push_back(folded);
            }
        }
        if (tableDone) return text::fromScalars(kept);
    }
    // Plain ASCII needs no folding beyond lower case.
    const bool ascii =
        std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string folded = ascii ? std::string(word) : text::foldedCzech(word);
    if (ascii) {
        for (char& c : folded) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    std::string out;
    out.reserve(folded.size());
    for (std::size_t i = 0; i < folded.size(); ++i) {
        if (folded[i] == '-' || folded[i] == '\'') continue;
        // The curly apostrophe takes 3 bytes in UTF-8: two are skipped here, the third by the
        // loop.
        if (folded.compare(i, 3, "’") == 0) {
            i += 2;
            continue;
        }
        out.push_back(folded[i]);
    }
    return out;
}

// The range covers the word as written, so its length can differ from the normalised word. If the
// pattern gives no regex the list is empty and no snippet fires.
std::vector<SnippetExpander::WordToken> SnippetExpander::wordTokens(std::u16string_view text) {
    std::vector<WordToken> tokens;
    auto re = RegexCache::shared().regex(kWordPattern);
    if (!re) return tokens;
    for (const auto& match : re->matches(text)) {
        tokens.push_back({normalizedWord(match.groupUtf8(text, 0)), match.range()});
    }
    return tokens;
}

// Splits at white space instead of using the token pattern, so ‹adresa.› keeps its period. No
// token holds a period, so such a word needs tolerance to match ‹adresa›.
std::vector<std::string> SnippetExpander::triggerWords(std::string_view trigger) {
    std::vector<std::string> out;
    for (const std::string& piece : text::words(trigger)) {
        std::string word = normalizedWord(piece);
        if (!word.empty()) out.push_back(std::move(word));
    }
    return out;
}

// The pieces follow each other without gaps. Marks are taken as they come, so ‹3.5› is cut after
// the period and ‹!?› between its two marks.
std::vector<Utf16Range> SnippetExpander::sentenceRanges(std::u16string_view text) {
    std::vector<Utf16Range> ranges;
    int64_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'.' || c == u'!' || c == u'?' || c == u';') {
            const auto end = static_cast<int64_t>(i) + 1;
            ranges.push_back({start, end - start});
            start = end;
        }
    }
    if (start < static_cast<int64_t>(text.size())) ranges.push_back({start, static_cast<int64_t>(text.size()) - start});
    return ranges;
}

bool SnippetExpander::wordsMatch(std::string_view tokenWord, std::string_view triggerWord, bool tolerant) {
    return wordsMatchPrepared(makeWord(std::string(tokenWord)), makeWord(std::string(triggerWord)), tolerant);
}

std::optional<std::size_t> SnippetExpander::matchEnd(const std::vector<std::string>& triggerWords, bool tolerant,
                                                     const std::vector<WordToken>& tokens, std::size_t start) {
    std::vector<Word> trigger;
    for (const auto& w : triggerWords) trigger.push_back(makeWord(w));
    std::vector<Word> words;
    for (const auto& token : tokens) words.push_back(makeWord(token.word));
    return matchEndPrepared(trigger, tolerant, words, start);
}

// A standalone snippet collects its hits in one state of the text and then replaces them; an
// anywhere snippet replaces and searches again, hit by hit. Both log their edits in the order
// made, which insertedRanges relies on.
SnippetResult SnippetExpander::expand(std::string_view input, const std::vector<Snippet>& snippets) const {
    std::vector<const Snippet*> active;
    for (const Snippet& snippet : snippets) {
        if (snippet.enabled && !text::trimmingWhitespace(snippet.trigger).empty()) active.push_back(&snippet);
    }
    SnippetResult result;
    result.text = std::string(input);
    if (active.empty() || input.empty()) return result;

    std::u16string current = platform::toUtf16(input);
    // Tokens and sentences are kept while the text stays as it is, so that
    // snippets that do not fire cost one tokenisation in all.
    std::optional<Tokenized> tokenized;
    // The reference points into the optional, so it must not be used after a replacement has reset
    // it.
    auto tokens = [&]() -> const Tokenized& {
        if (!tokenized) tokenized.emplace(current);
        return *tokenized;
    };
    std::optional<std::vector<Utf16Range>> sentences;
    auto currentSentences = [&]() -> const std::vector<Utf16Range>& {
        if (!sentences) sentences = sentenceRanges(current);
        return *sentences;
    };
    std::vector<Edit> edits;

    for (const Snippet* snippet : active) {
        std::vector<Word> trigger;
        for (auto& w : triggerWords(snippet->trigger)) trigger.push_back(makeWord(std::move(w)));
        // A trigger such as ‹- '› is not blank but has no words. It would match with no length,
        // and anywhereMatch would look for a token before the first.
        if (trigger.empty()) continue;
        int made = 0;

        if (snippet->mode == Snippet::Mode::standalone) {
            std::vector<std::pair<Utf16Range, std::u16string>> matches;
            for (Utf16Range sentence : currentSentences()) {
                if (auto range = standaloneMatch(current, tokens(), sentence, trigger, snippet->tolerant)) {
                    matches.emplace_back(*range, platform::toUtf16(resolve(snippet->expansion)));
                }
            }
            // Last first, so that the earlier ranges stay valid.
            std::sort(matches.begin(), matches.end(),
                      [](const auto& a, const auto& b) { return a.first.location > b.first.location; });
            for (const auto& [range, inserted] : matches) {
                // In ‹Podpis. Ahoj. Podpis› the hit at 14 is replaced first, then the one at 0.
                // That second edit adds 4 units, so insertedRanges later moves the stretch at 14
                // to 18.
                replaceRange(current, range, inserted);
                tokenized.reset();
                sentences.reset();
                edits.push_back({range.location, range.length, static_cast<int64_t>(inserted.size())});
                ++made;
            }
        } else {
            int64_t p = 0;
            // A position equal to the size finds no token. Because p counts from the trigger word,
            // not from a command word before it, it can even pass the end of the text, which stops
            // the loop.
            while (p <= static_cast<int64_t>(current.size())) {
                auto match = anywhereMatch(tokens(), p, trigger, snippet->tolerant);
                if (!match) break;
                const std::u16string inserted = platform::toUtf16(resolve(snippet->expansion));
                replaceRange(current, match->range, inserted);
                tokenized.reset();
                sentences.reset();
                edits.push_back({match->range.location, match->range.length, static_cast<int64_t>(inserted.size())});
                ++made;
                // Past the insertion, so an expansion holding its own trigger never fires again.
                p = match->triggerLocation + static_cast<int64_t>(inserted.size());
            }
        }
        if (made > 0) {
            result.count += made;
            result.fired.push_back(snippet->id);
        }
    }

    result.text = platform::toUtf8(current);
    result.ranges = insertedRanges(edits);
    return result;
}

// Finds the placeholders once, in the stored expansion, and replaces them together, so braces that
// arrive with the clipboard text are not filled in turn.
std::string SnippetExpander::resolve(std::string_view expansion) const {
    if (expansion.find('{') == std::string_view::npos) return std::string(expansion);
    auto re = RegexCache::shared().regex(kPlaceholderPattern);
    if (!re) return std::string(expansion);
    const std::u16string source = platform::toUtf16(expansion);

    // Days already worked out, by offset. A map does not move its entries, so the references from
    // dayFor hold while others are added.
    std::map<int64_t, std::optional<CalendarDay>> days;
    auto dayFor = [&](int64_t offset) -> const std::optional<CalendarDay>& {
        auto it = days.find(offset);
        if (it != days.end()) return it->second;
        std::optional<CalendarDay> day = CalendarDay::of(now, timeZone, offset);
        if (!day) day = CalendarDay::of(now, timeZone, 0);
        return days.emplace(offset, day).first->second;
    };

    // No value means that the placeholder stays as written.
    auto value = [&](const platform::RegexMatch& match) -> std::optional<std::string> {
        const std::string name = text::lowercased(match.groupUtf8(source, 1));
        const int64_t offset = match.group(2) ? placeholderOffset(match.groupUtf8(source, 2)) : 0;
        if (name == "schránka" || name == "schranka" || name == "clipboard") {
            // A missing reader or a missing answer gives empty text. An offset on this name has no
            // effect.
            std::optional<std::string> content = clipboard ? clipboard() : std::nullopt;
            return content.value_or(std::string());
        }
        const bool date = name == "datum" || name == "date";
        const bool weekday = name == "den" || name == "weekday";
        const bool year = name == "rok" || name == "year";
        const bool time = name == "čas" || name == "cas" || name == "time";
        if (!date && !weekday && !year && !time) return std::nullopt;
        const std::optional<CalendarDay>& day = dayFor(offset);
        if (!day) return std::nullopt;
        if (date) return options.date(day->day, day->month, day->year);
        // Weekday 1 gives index 6, neděle, and weekday 2 gives index 0, pondělí, which fits the
        // list that starts on Monday.
        if (weekday) return std::string(weekdayNames[static_cast<std::size_t>((day->weekday + 5) % 7)]);
        // The offset counts days here too, so {rok+2} is usually still the same year.
        if (year) return std::to_string(day->year);
        return options.time(day->hour, day->minute);
    };

    const std::vector<platform::RegexMatch> matches = re->matches(std::u16string_view(source));
    std::vector<platform::Replacement> replacements;
    // Last to first, as the clipboard reader sees the calls.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        if (auto filled = value(*it)) replacements.push_back({it->range(), platform::toUtf16(*filled)});
    }
    return platform::toUtf8(platform::replacingRanges(source, std::move(replacements)));
}

}  // namespace velmar
