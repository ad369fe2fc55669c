// The clause pass: group the items into phrases and words, decide each word's reading context
// from the words before it, then choose every unit's variant from the unit after it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/tts-luxtts/luxtts_g2p.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

// Only this mark counts as a stress that follows. A later unit that has just the secondary "ˌ"
// leaves earlier weak forms in place.
constexpr std::string_view luxTtsClausePrimaryStress = "\u02C8";
// Used in two ways: as the next unit's first phoneme it asks for the rvar reading, and as an
// ending it is what some before-vowel readings add to mid.
constexpr std::string_view luxTtsClauseLinkingR = "\u0279";
constexpr std::string_view luxTtsClauseFlap = "\u027E";

// One or more neighbouring items that give one output string. The units cover the clause in order
// without gap or overlap, so a unit opens the clause when first is 0 and closes it when first +
// count equals the number of items.
struct LuxTtsClauseUnit {
    enum class Kind { phrase, word, hyph, literal };
    Kind kind = Kind::word;
    // Set for phrases only. It points into phrases_, which does not change while a clause is read.
    const LuxTtsG2p::PhraseEntry* entry = nullptr;
    std::size_t first = 0;
    std::size_t count = 1;
    // Key into a homograph's readings: "verb", "past" or "noun". The forward pass sets it on word
    // units alone.
    std::optional<std::string> tag;
    // Set on a pause word that opens a new breath group; it is the unit before this one that then
    // takes its pause reading.
    bool pauseBefore = false;
};

// The size test must come first: with a shorter text the subtraction would wrap round and substr
// would throw.
bool luxTtsClauseEndsWith(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// The text without its last character (grapheme cluster).
std::string luxTtsClauseDroppingLast(std::string_view text) {
    // Cutting by the cluster's byte length removes a letter together with its combining marks.
    const std::string last = platform::text::lastGrapheme(text);
    return std::string(text.substr(0, text.size() - last.size()));
}

bool luxTtsClauseIsVowel(const std::optional<std::string>& phoneme) {
    return phoneme && LuxTtsCharacterSets::phonemeVowels().count(*phoneme) > 0;
}

// True for a phrase that can be matched away from the clause edges. One with only start, startcap
// or final readings has to sit at the matching edge.
bool luxTtsClauseHasMidReading(const LuxTtsG2p::PhraseEntry& entry) {
    return entry.mid || entry.midcap || entry.vowel || entry.rvar;
}

// The word a contraction reads as in the context rules.
std::string luxTtsClauseBaseForm(const std::string& w) {
    // These three come before the general "n't" rule, which would cut them to "wo", "ca" and
    // "sha".
    if (w == "won't") return "will";
    if (w == "can't") return "can";
    if (w == "shan't") return "shall";
    if (luxTtsClauseEndsWith(w, "n't")) return w.substr(0, w.size() - 3);
    // From here on the ending alone decides and the stem is dropped, so "she's" acts as "is" and
    // not as "she".
    if (luxTtsClauseEndsWith(w, "'ll")) return "will";
    if (luxTtsClauseEndsWith(w, "'ve")) return "have";
    if (luxTtsClauseEndsWith(w, "'s")) return "is";
    return w;
}

// A count above zero means the reading is in force. A trigger word normally uses up one step
// itself, so a start value of 2 reaches one further word and 3 reaches two.
struct LuxTtsClauseCounters {
    std::int64_t verb = 0;
    std::int64_t verbs = 0;
    std::int64_t noun = 0;
    std::int64_t past = 0;
    // Items since the last flag or marked pause; a pause word needs at least 2.
    std::int64_t sinceBreak = 0;
};

// What one word item does to the reading context.
void luxTtsClauseApplyWord(const LuxTtsG2p& g2p, const std::string& text, LuxTtsClauseCounters& c) {
    // With the curly apostrophe folded, both spellings of "won't" reach the same contraction rule.
    const std::string w = platform::text::replacingAll(platform::text::lowercased(text), "\u2019", "'");
    // Stays false for the skipped lower-case pronoun, so that word still uses up a step. In "have
    // i read" past is 2 after "have" and 1 after "i", and "read" is still tagged past.
    bool keepsContext = false;
    // The lower-case pronoun is too often a typo or a letter to steer the readings.
    if (!(w == "i" && text != "I")) {
        const std::string base = luxTtsClauseBaseForm(w);
        if (g2p.pastf().count(base)) {
            c.past = 3;
            c.verb = 0;
            c.noun = 0;
        } else if (g2p.verbf().count(base)) {
            // Past is left running here, but the tag choice looks at verb first, so "have will
            // read" still gives a verb.
            c.verb = 2;
            c.verbs = 0;
            c.noun = 0;
        } else if (g2p.verbsf().count(base)) {
            c.verbs = 2;
            c.verb = 0;
            c.noun = 0;
            c.past = 0;
        } else if (g2p.nounf().count(base)) {
            c.noun = 2;
            c.verb = 0;
            c.verbs = 0;
            c.past = 0;
        }
        // Tested whether or not the word was a trigger. Such a word freezes all four counters: in
        // "the not read" the noun reading passes over "not" and reaches "read".
        keepsContext = g2p.verbextend().count(base) > 0;
    }
    if (keepsContext) return;
    for (std::int64_t* counter : {&c.verb, &c.verbs, &c.noun, &c.past}) {
        if (*counter > 0) --*counter;
    }
}

}  // namespace

// Works on whole clusters, so a consonant with a combining mark comes back in one piece. Anything
// that is no stress mark counts, even a space.
std::optional<std::string> LuxTtsG2p::firstPhoneme(std::string_view phonemes) {
    for (std::string& character : platform::text::graphemes(phonemes)) {
        if (LuxTtsCharacterSets::stressMarks().count(character) == 0) return std::move(character);
    }
    return std::nullopt;
}

// The result may be shorter than items, because a phrase turns several words into one string. An
// empty clause gives an empty result.
std::vector<std::string> LuxTtsG2p::pronounceClause(const std::vector<Item>& items,
                                                    const std::vector<bool>& flags) const {
    const std::size_t n = items.size();
    // Items beyond the end of flags count as unflagged.
    const auto flagged = [&flags](std::size_t i) { return i < flags.size() && flags[i]; };

    // Pass 1: units, longest phrase first.
    std::vector<std::string> lowered(n);
    // Other kinds keep an empty string here, which never enters a phrase key because phrases take
    // word items only.
    for (std::size_t i = 0; i < n; ++i) {
        if (items[i].kind == Item::Kind::word) lowered[i] = platform::text::lowercased(items[i].text);
    }
    std::vector<LuxTtsClauseUnit> units;
    units.reserve(n);
    for (std::size_t i = 0; i < n;) {
        LuxTtsClauseUnit unit;
        unit.first = i;
        if (items[i].kind == Item::Kind::hyph) {
            unit.kind = LuxTtsClauseUnit::Kind::hyph;
        } else if (items[i].kind == Item::Kind::literal) {
            unit.kind = LuxTtsClauseUnit::Kind::literal;
        } else {
            unit.kind = LuxTtsClauseUnit::Kind::word;
            // The lower bound of 1 keeps a zero or negative maximum from becoming a huge unsigned
            // length; with 1 the loop below does not run. The upper bound keeps the phrase inside
            // the clause.
            const std::size_t longest =
                std::min(static_cast<std::size_t>(std::max<std::int64_t>(maxPhraseLength_, 1)), n - i);
            for (std::size_t len = longest; len >= 2; --len) {
                bool wordsOnly = true;
                for (std::size_t k = i; k < i + len && wordsOnly; ++k) {
                    // A flag on the first word is allowed because the break then lies before the
                    // phrase. A flag on a later word would put the break inside it.
                    wordsOnly = items[k].kind == Item::Kind::word && (k == i || !flagged(k));
                }
                if (!wordsOnly) continue;
                std::string key = lowered[i];
                for (std::size_t k = i + 1; k < i + len; ++k) {
                    key += ' ';
                    key += lowered[k];
                }
                const auto found = phrases_.find(key);
                if (found == phrases_.end()) continue;
                const PhraseEntry& entry = found->second;
                const bool reachesEnd = i + len == n;
                // Start readings count only at the first item and a final only at the clause end.
                // A phrase that fails here is not the end of the search: shorter ones are still
                // tried.
                const bool usable = luxTtsClauseHasMidReading(entry) || (entry.final && reachesEnd) ||
                                    ((entry.start || entry.startcap) && i == 0);
                if (!usable) continue;
                // Without a mid reading such an entry must close the clause even when its start
                // reading would fit, so "Thank you" matches alone but not before another word.
                if (entry.atEndOnly && !reachesEnd && !luxTtsClauseHasMidReading(entry)) continue;
                unit.kind = LuxTtsClauseUnit::Kind::phrase;
                unit.entry = &entry;
                unit.count = len;
                break;
            }
        }
        i += unit.count;
        units.push_back(unit);
    }

    // Pass 2: reading context and pauses, forward.
    LuxTtsClauseCounters counters;
    // Each tag is chosen before the unit's own words change the counters, so a word never decides
    // its own reading.
    for (LuxTtsClauseUnit& unit : units) {
        std::optional<std::string> ctx;
        // At most one of noun and past is running, since a trigger of either kind clears the
        // other.
        if (counters.noun > 0) ctx = "noun";
        if (counters.past > 0) ctx = "past";
        // Looking at the first item is enough, because no phrase contains a flag further in.
        const std::int64_t s = flagged(unit.first) ? 0 : counters.sinceBreak;
        if (unit.kind == LuxTtsClauseUnit::Kind::word) {
            const std::string& t = lowered[unit.first];
            if (counters.verb > 0) {
                unit.tag = "verb";
            } else if (counters.verbs > 0) {
                // After a word of the verbs set only a form in "s" is a verb: "she reads" is
                // tagged, "she read" falls back to the noun or past context.
                unit.tag = luxTtsClauseEndsWith(t, "s") ? std::optional<std::string>("verb") : ctx;
            } else {
                unit.tag = ctx;
            }
            // In "tin dog and rain" s is 2 at "and", so a pause is marked; in "dog and rain" it is
            // 1 and none is. The last item never gets one.
            if (pauseWords_.count(t) && s >= 2 && unit.first + 1 < n) {
                unit.pauseBefore = true;
                counters.sinceBreak = 0;
            } else {
                counters.sinceBreak = s;
            }
        } else {
            counters.sinceBreak = s;
        }
        for (std::size_t k = unit.first; k < unit.first + unit.count; ++k) {
            // Words inside a phrase steer the context like single words. Literals and hyphenated
            // words do not, yet they count as items towards the next pause.
            if (items[k].kind == Item::Kind::word) luxTtsClauseApplyWord(*this, items[k].text, counters);
            if (!unit.pauseBefore) ++counters.sinceBreak;
        }
    }

    // Pass 3: pronunciations, backward.
    std::vector<std::string> results(units.size());
    // Carried from right to left: next and pauseFollows describe the neighbouring unit only, while
    // stressFollows stays true once any later unit has the primary stress.
    std::optional<std::string> next;
    bool pauseFollows = false;
    bool stressFollows = false;
    // Comparing before the decrement lets the unsigned index reach 0 and ends the loop there; with
    // no units the body never runs.
    for (std::size_t u = units.size(); u-- > 0;) {
        const LuxTtsClauseUnit& unit = units[u];
        const bool atStart = unit.first == 0;
        const bool atEnd = unit.first + unit.count == n;
        const Item& item = items[unit.first];
        std::string result;
        switch (unit.kind) {
            case LuxTtsClauseUnit::Kind::phrase: {
                std::vector<std::string> words;
                words.reserve(unit.count);
                for (std::size_t k = unit.first; k < unit.first + unit.count; ++k) words.push_back(items[k].text);
                result = pronouncePhrase(*unit.entry, words, atEnd, atStart, next, pauseFollows);
                break;
            }
            case LuxTtsClauseUnit::Kind::word:
                result = pronounceWord(item.text, unit.tag, atEnd, atStart, next, pauseFollows, stressFollows);
                break;
            case LuxTtsClauseUnit::Kind::hyph:
                // Passed without a tag, so a homograph that closes a compound keeps its lexicon
                // reading even after "the".
                result = pronounceHyphenated(item.parts, std::nullopt, atEnd, atStart, next, pauseFollows,
                                             stressFollows);
                break;
            case LuxTtsClauseUnit::Kind::literal:
                result = item.text;
                break;
        }
        // These updates come after the unit is pronounced; done earlier, the unit would react to
        // its own sounds and not to its neighbour's.
        next = firstPhoneme(result);
        stressFollows = stressFollows || result.find(luxTtsClausePrimaryStress) != std::string::npos;
        pauseFollows = unit.pauseBefore || flagged(unit.first);
        results[u] = std::move(result);
    }
    return results;
}

// The first reading that exists for the place wins, in the order start, end, link to the next
// sound, middle. A phrase that fills the whole clause therefore prefers its start reading to its
// final one.
std::string LuxTtsG2p::pronouncePhrase(const PhraseEntry& entry, const std::vector<std::string>& words, bool atEnd,
                                       bool atStart, const std::optional<std::string>& next,
                                       bool pauseFollows) const {
    const std::string firstCharacter =
        words.empty() ? std::string() : platform::text::firstGrapheme(words.front());
    const bool firstCap = !firstCharacter.empty() && platform::text::isLetter(firstCharacter) &&
                          platform::text::isUppercase(firstCharacter);
    if (atStart) {
        if (firstCap && entry.startcap) return *entry.startcap;
        if (entry.start) return *entry.start;
    }
    if (atEnd && entry.final) return *entry.final;
    // Across a pause the sounds do not link, so rvar and vowel are passed over and a mid reading
    // is used.
    if (next && !pauseFollows && !atEnd) {
        if (*next == luxTtsClauseLinkingR && entry.rvar) return *entry.rvar;
        if (luxTtsClauseIsVowel(next) && entry.vowel) return *entry.vowel;
    }
    if (!atEnd) {
        if (firstCap && entry.midcap) return *entry.midcap;
        if (entry.mid) return *entry.mid;
    }
    // No stored reading fits, as for a phrase with only mid at the clause end. The words are
    // joined with spaces into one string, and only the last may take its final reading.
    std::string joined;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) joined += ' ';
        const Row* row = lexiconRow(words[i]);
        if (!row) {
            joined += pronounceUnknown(words[i]);
        } else if (atEnd && i + 1 == words.size() && row->final) {
            joined += *row->final;
        } else {
            joined += row->mid;
        }
    }
    return joined;
}

std::string LuxTtsG2p::pronounceWord(std::string_view text, const std::optional<std::string>& tag, bool atEnd,
                                     bool atStart, const std::optional<std::string>& next, bool pauseFollows,
                                     bool stressFollows) const {
    const std::vector<std::string> characters = platform::text::graphemes(text);
    const std::string lower = platform::text::lowercased(text);
    // Two or more capitals are spelled out. A single "A" stays a word, and "O'NEIL" goes on to the
    // lexicon because the apostrophe is no letter.
    if (characters.size() >= 2 && platform::text::uppercased(text) == text) {
        bool lettersOnly = true;
        for (const std::string& character : characters) lettersOnly = lettersOnly && platform::text::isLetter(character);
        if (lettersOnly && allcapsWords_.count(lower) == 0) return spellLetters(text);
    }
    if (tag) {
        // Comes before the lexicon and the end rule, so a tagged homograph keeps this reading
        // everywhere. A word without a reading for the tag falls through.
        const auto word = homographs_.find(lower);
        if (word != homographs_.end()) {
            const auto reading = word->second.find(*tag);
            if (reading != word->second.end()) return reading->second;
        }
    }
    const Row* row = lexiconRow(text);
    if (!row) return pronounceUnknown(text);
    if (atEnd) return row->final ? *row->final : row->mid;
    const bool nextIsVowel = luxTtsClauseIsVowel(next);
    // The weak form is for words after which no primary stress comes. When it applies, the rvar,
    // plain vowel and start rules below are not reached.
    if (row->unstr && !stressFollows) {
        if (pauseFollows) return row->pause ? *row->pause : row->mid;
        const std::string& u = *row->unstr;
        if (row->vowel && nextIsVowel && !row->mid.empty()) {
            const std::string x = platform::text::lastGrapheme(row->mid);
            // The before-vowel reading's linking sound carries over to the weak form.
            if (*row->vowel == row->mid + std::string(luxTtsClauseLinkingR) && platform::text::lastGrapheme(u) == x) {
                // With mid "pɜː", vowel "pɜːɹ" and weak "pəː", the shared last "ː" gives "pəːɹ". A
                // weak form that ends differently is returned unchanged.
                return u + std::string(luxTtsClauseLinkingR);
            }
            // Here the tap replaces the last consonant: mid "æt", vowel "æɾ" and weak "ət" give
            // "əɾ".
            if (*row->vowel == luxTtsClauseDroppingLast(row->mid) + std::string(luxTtsClauseFlap) &&
                platform::text::lastGrapheme(u) == x) {
                return luxTtsClauseDroppingLast(u) + std::string(luxTtsClauseFlap);
            }
        }
        return u;
    }
    if (pauseFollows) return row->pause ? *row->pause : row->mid;
    if (next && *next == luxTtsClauseLinkingR && row->rvar) return *row->rvar;
    if (nextIsVowel && row->vowel) return *row->vowel;
    // The start reading comes after the pause and linking rules, so it is used only when none of
    // them applied.
    if (atStart && row->start) return *row->start;
    return row->mid;
}

std::string LuxTtsG2p::pronounceHyphenated(const std::vector<std::string>& parts,
                                           const std::optional<std::string>& tag, bool atEnd, bool atStart,
                                           const std::optional<std::string>& next, bool pauseFollows,
                                           bool stressFollows) const {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined += '-';
        joined += parts[i];
    }
    // A compound listed with its hyphens is one word and goes through every word rule, start and
    // final readings included.
    if (lexiconRow(joined)) return pronounceWord(joined, tag, atEnd, atStart, next, pauseFollows, stressFollows);
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i + 1 == parts.size()) {
            // Only the last part touches the next unit, so it alone gets the end, pause and
            // linking arguments. It is never at the start, since other parts open the unit.
            result += pronounceWord(parts[i], std::nullopt, atEnd, false, next, pauseFollows, stressFollows);
        } else if (const Row* row = lexiconRow(parts[i])) {
            // Inner parts stay on mid, even where the word alone would take a weak or start
            // reading.
            result += row->mid;
        } else {
            result += pronounceUnknown(parts[i]);
        }
    }
    return result;
}

}  // namespace coravox
