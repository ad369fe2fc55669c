/*
 * Applies the French pronunciation rules that turn text into a phoneme string with stress and
 * liaison. Text is normalised, cut into tokens, turned into one item per word, phrase or
 * punctuation mark, linked to the next item where liaison applies, and joined. Words get their
 * phonemes from the caller's lookup, and the tables decide stress and liaison. The functions keep
 * no state between calls beyond constant tables and a compiled pattern.
 */
#include "engine/tts-frontend/french_phonology.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/tts-frontend/french_generated_adjustment.h"
#include "engine/tts-frontend/kokoro_ane_lexicon.h"
#include "engine/tts-frontend/stress_marks.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace coravox {
namespace FrenchPhonology {

namespace {

namespace text = platform::text;

bool frContainsScalar(const std::u32string& set, char32_t c) {
    return set.find(c) != std::u32string::npos;
}

bool frEndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The text without its last grapheme cluster.
std::string frDroppingLastCharacter(std::string_view s) {
    const std::string last = text::lastGrapheme(s);
    std::string whole = text::wellFormedUtf8(s);
    whole.resize(whole.size() - last.size());
    return whole;
}

// The first scalar (not a stress mark) that lets liaison into the word: a vowel, w or j.
bool frStartsForLiaison(std::string_view phonemes) {
    const std::optional<char32_t> first = firstNonStressScalar(phonemes);
    // A silent word has no first scalar and so never attracts a liaison consonant.
    return first && (isVowelPhoneme(*first) || *first == U'w' || *first == U'j');
}

std::string frMarkText(int stressClass) {
    return text::fromScalars(std::u32string(1, stressClass == primaryStress ? primaryStressMark
                                                                            : secondaryStressMark));
}

// The phonemes with a mark inserted before scalar `index`.
std::string frInsertingMark(std::string_view phonemes, int index, int stressClass) {
    std::u32string s = text::scalars(phonemes);
    // Any class other than primary writes the secondary mark, so callers must rule out noStress
    // first, as applyStress does.
    s.insert(static_cast<std::size_t>(index), 1,
             stressClass == primaryStress ? primaryStressMark : secondaryStressMark);
    return text::fromScalars(s);
}

const platform::Regex& frTLiaisonEnding() {
    // Covers verb forms that tLiaisonWords does not list, such as "avait" or "pouvaient".
    static const std::shared_ptr<const platform::Regex> regex =
        platform::Regex::compileFixed("(ait|aient|eut|ont)$");
    return *regex;
}

// Lexicon keys with an apostrophe stay whole when either map knows them.
bool frLexiconKnows(const KokoroAneLexicon& lexicon, const std::string& lw) {
    return lexicon.caseSensitive().count(lw) > 0 || lexicon.lower().count(text::lowercased(lw)) > 0;
}

// The word as one or more hyphen parts, stressed part by part, with liaison between parts.
WordPhonemes frHyphenatedPhonemes(const std::string& core, const Lookup& lookup) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= core.size()) {
        const std::size_t dash = core.find('-', start);
        const std::size_t end = dash == std::string::npos ? core.size() : dash;
        // Empty stretches between hyphens are dropped, so the parts below are never empty strings.
        if (end > start) parts.push_back(core.substr(start, end - start));
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    if (parts.empty()) return {};

    std::vector<WordPhonemes> phonemes;
    phonemes.reserve(parts.size());
    // The first part is unstressed if it is a listed function word, and the later parts are
    // stressed by their role after the hyphen. In "est-il" both parts stay unstressed, and the
    // liaison loop below links them with a t.
    phonemes.push_back(phonemizeWord(
        parts[0], unstressedWords().count(parts[0]) ? noStress : primaryStress, lookup));
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        // The linking t of "a-t-il" is a sound of its own; looked up as a word it could be missing
        // or read differently.
        if (part == "t") {
            phonemes.push_back({"t", false});
        } else if (auto subject = invertedSubjectPhonemes().find(part);
                   subject != invertedSubjectPhonemes().end()) {
            phonemes.push_back({subject->second, false});
        } else if (invertedPronouns().count(part)) {
            phonemes.push_back(phonemizeWord(part, noStress, lookup));
        } else if (part == "moi" || part == "toi") {
            phonemes.push_back(phonemizeWord(part, secondaryStress, lookup));
        } else {
            phonemes.push_back(phonemizeWord(part, primaryStress, lookup));
        }
    }

    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string p = phonemes[i].phonemes;
        // Liaison is decided on the stored phonemes of the next part, as they were before any
        // linking. parts and phonemes have the same length, so one index serves both.
        if (i + 1 < parts.size() && !phonemes[i + 1].hAspire && frStartsForLiaison(phonemes[i + 1].phonemes)) {
            p = applyLiaison(parts[i], p);
        }
        joined += p;
    }
    // Liaison into the word concerns its beginning, so the h aspiré of the first part stands for
    // the whole.
    return {joined, phonemes[0].hAspire};
}

}  // namespace

LookupResult LookupResult::lexiconEntry(std::string phonemes, bool hAspire) {
    return {Kind::lexiconEntry, std::move(phonemes), hAspire};
}

LookupResult LookupResult::generated(std::string phonemes) {
    // Generated phonemes carry no flag here; phonemizeWord derives it from a leading ʼ instead.
    return {Kind::generated, std::move(phonemes), false};
}

// Tables ------------------------------------------------------------------------------------

const std::u32string& vowelPhonemes() {
    // Nasal vowels are written as a base vowel plus a combining tilde. The base is found here and
    // the tilde is in neither table, so code that looks at the last scalar sees the tilde.
    static const std::u32string table = U"aeiouyøœɛɔɑəɜ";
    return table;
}

const std::u32string& consonantPhonemes() {
    // The glides j and w count as consonants here, though frStartsForLiaison lets a word that
    // begins with them take liaison.
    static const std::u32string table = U"bdfɡklmnpstvzʃʒʁjwɲŋ";
    return table;
}

const std::u32string& clusterSecondConsonants() {
    static const std::u32string table = U"ʁlj";
    return table;
}

bool isVowelPhoneme(char32_t c) { return frContainsScalar(vowelPhonemes(), c); }
bool isConsonantPhoneme(char32_t c) { return frContainsScalar(consonantPhonemes(), c); }
bool isClusterSecondConsonant(char32_t c) { return frContainsScalar(clusterSecondConsonants(), c); }

const std::vector<FixedPhrase>& fixedPhrases() {
    // Words are compared lower-cased and token by token, so "est-ce" is one entry because tokenize
    // keeps hyphenated words whole. The phonemes are final: they carry their own stress and spaces
    // and pass through no rule.
    static const std::vector<FixedPhrase> table = {
        {{"tout", "le", "monde"}, "tulmˈɔ̃d"},
        {{"parce", "que"}, "paʁskˌə"},
        {{"est-ce", "que"}, "ɛs kə"},
        {{"c'est-à-dire"}, "sɛtadˈiʁ"},
        {{"etc"}, "ɛtseteʁˈa"},
    };
    return table;
}

const std::map<std::string, std::string>& elidedPrefixes() {
    // Keys stand without the apostrophe. The phonemes still go through adjustGeneratedPhonemes,
    // which turns "pɥisk" into "pyisk".
    static const std::map<std::string, std::string> table = {
        {"jusqu", "ʒysk"}, {"lorsqu", "lɔʁsk"}, {"puisqu", "pɥisk"}, {"quoiqu", "kwak"},
        {"qu", "k"},       {"l", "l"},          {"d", "d"},          {"j", "ʒ"},
        {"m", "m"},        {"n", "n"},          {"s", "s"},          {"t", "t"},
        {"c", "s"},
    };
    return table;
}

const std::map<std::string, std::string>& letterNames() {
    static const std::map<std::string, std::string> table = {
        {"a", "a"},  {"b", "be"}, {"c", "se"},      {"d", "de"}, {"e", "ə"},   {"f", "ɛf"},
        {"g", "ʒe"}, {"h", "aʃ"}, {"i", "i"},       {"j", "ʒi"}, {"k", "ka"},  {"l", "ɛl"},
        {"m", "ɛm"}, {"n", "ɛn"}, {"o", "o"},       {"p", "pe"}, {"q", "ky"},  {"r", "ɛʁ"},
        {"s", "ɛs"}, {"t", "te"}, {"u", "y"},       {"v", "ve"}, {"w", "dubləve"},
        {"x", "iks"}, {"y", "iɡʁɛk"}, {"z", "zɛd"},
    };
    return table;
}

const std::set<std::string>& unstressedWords() {
    // A word listed here loses that status before a phrase break or the end of the text, where
    // buildItems gives it the primary stress.
    static const std::set<std::string> table = {
        "de",     "les",   "la",     "et",     "le",     "des",    "à",      "un",     "est",
        "du",     "en",    "une",    "que",    "qui",    "a",      "il",     "pour",   "dans",
        "plus",   "sur",   "au",     "ce",     "ou",     "se",     "qu",     "leur",   "aux",
        "par",    "comme", "mais",   "autres", "vous",   "ne",     "tout",   "y",      "ils",
        "on",     "leurs", "peu",    "tous",   "son",    "elle",   "cette",  "car",    "ces",
        "sa",     "autre", "elles",  "toute",  "ses",    "chaque", "sans",   "sous",   "nous",
        "entre",  "très",  "nos",    "dont",   "où",     "vos",    "tel",    "quand",  "lors",
        "vers",   "eu",    "toutes", "tels",   "près",   "non",    "celles", "furent", "me",
        "ceux",   "notre", "quel",   "cet",    "telle",  "quelle", "je",     "ni",     "mes",
        "chez",   "ça",    "quant",  "dès",    "votre",  "faut",   "sommes", "l",      "d",
        "j",      "m",     "n",      "s",      "t",      "c",      "jusqu",  "lorsqu", "puisqu",
        "te",     "tu",    "mon",    "ma",     "ton",    "ta",     "pas",    "contre",
    };
    return table;
}

const std::set<std::string>& secondaryStressWords() {
    // buildItems asks unstressedWords first, so a word put in both tables would count as
    // unstressed.
    static const std::set<std::string> table = {
        "avec",     "aussi",  "plusieurs", "cela",   "ainsi",     "beaucoup", "après",
        "plupart",  "quelques", "encore",  "soit",   "assez",     "parmi",    "toujours",
        "afin",     "presque", "alors",    "avant",  "mieux",     "durant",   "tandis",
        "rien",     "depuis", "comment",   "quelque", "néanmoins", "jamais",  "loin",
        "autour",   "toutefois", "lorsque", "puisque", "lui",
    };
    return table;
}

const std::set<std::string>& phraseBreakPunctuation() {
    static const std::set<std::string> table = {
        ",", ".", "!", "?", ";", ":", "—", "…", "(", ")", "«", "»", "\"", "“", "”",
    };
    return table;
}

const std::map<std::string, std::string>& invertedSubjectPhonemes() {
    // These subjects lose their schwa after a verb, so "est-ce" ends in a plain s.
    static const std::map<std::string, std::string> table = {{"je", "ʒ"}, {"ce", "s"}};
    return table;
}

const std::set<std::string>& invertedPronouns() {
    static const std::set<std::string> table = {
        "il", "ils", "on", "vous", "nous", "tu", "le", "la", "les", "en", "y", "lui", "leur",
    };
    return table;
}

const std::set<std::string>& nasalLiaisonWords() {
    // A listed word links with n just when its phonemes end in a nasal vowel. "lun" is "l'un"
    // after applyLiaison has removed the apostrophe.
    static const std::set<std::string> table = {
        "en", "on", "un", "bien", "son", "mon", "ton", "aucun", "rien", "bon", "certain", "plein", "lun",
    };
    return table;
}

const std::set<std::string>& tLiaisonWords() {
    static const std::set<std::string> table = {
        "tout",  "sont",    "ont",    "fait",  "peut", "doit",  "vont",  "font",
        "dont",  "quand",   "grand",  "petit", "avant", "pendant", "devant", "était",
        "est",   "soit",    "furent", "sept",  "huit", "vingt", "fort",  "trop",
    };
    return table;
}

const std::set<std::string>& zLiaisonWords() {
    static const std::set<std::string> table = {
        "plus", "nous", "vous", "sous", "dans", "pas",    "mais",  "très",     "jamais", "trois",
        "moins", "puis", "depuis", "alors", "toujours", "après", "dès", "chez", "assez",
    };
    return table;
}

const std::set<std::string>& prenominalZLiaisonWords() {
    // Plural nouns are left out, so "les amis" links and "enfants ont" does not. applyLiaison also
    // asks for the last part of a compound, which is how "quatre-vingts" is found through
    // "vingts".
    static const std::set<std::string> table = {
        // determiners
        "les", "des", "ces", "mes", "tes", "ses", "nos", "vos", "leurs", "aux", "quelques", "plusieurs",
        "certains", "certaines", "quels", "quelles", "tous", "toutes", "autres",
        // pronouns
        "ils", "elles", "eux",
        // numerals
        "deux", "vingts", "cents",
        // a preposition the list above lacks
        "sans",
        // adjectives that stand before the noun
        "grands", "grandes", "petits", "petites", "bons", "bonnes", "beaux", "belles", "gros", "grosses",
        "vieux", "vieilles", "nouveaux", "nouvelles", "mauvais", "mauvaises", "jeunes", "longs", "hauts",
        "anciens", "anciennes", "premiers", "premières", "derniers", "dernières",
    };
    return table;
}

const std::set<std::string>& zLiaisonNumerals() {
    static const std::set<std::string> table = {"six", "dix"};
    return table;
}

const std::u32string& acronymVowelLetters() {
    // One of these letters in a capitalised word of two to five letters keeps it from being
    // spelled out, so "ONU" is read as a word.
    static const std::u32string table = U"AEIOUYÀÂÉÈÊËÎÏÔÛÙÜ";
    return table;
}

// Steps -------------------------------------------------------------------------------------

std::string normalizeText(std::string_view input) {
    // Composing comes first so that an accented letter typed as two scalars matches the table
    // keys.
    std::string s = text::normalizedNFC(input);
    // The tokenizer and the prefix tables know the ASCII apostrophe alone; without this step
    // "L’homme" would fall apart at the mark.
    s = platform::text::replacingAll(std::move(s), "’", "'");
    s = platform::text::replacingAll(std::move(s), "«", "“");
    s = platform::text::replacingAll(std::move(s), "»", "”");
    return s;
}

std::vector<Token> tokenize(std::string_view input) {
    const std::vector<std::string> chars = text::graphemes(input);
    const std::size_t n = chars.size();
    std::vector<Token> tokens;
    // Remembers white space until the next token is stored. Skipped digits do not clear it, so the
    // space in "a 3 b" still reaches the second word.
    bool pendingSpace = false;
    std::size_t i = 0;
    while (i < n) {
        const std::string& c = chars[i];
        if (text::isWhitespace(c)) {
            pendingSpace = true;
            ++i;
        } else if (text::isLetter(c)) {
            std::size_t end = i;
            while (end < n && text::isLetter(chars[end])) ++end;
            // An apostrophe or hyphen joins just when a letter follows, so "est-ce" is one token
            // and a trailing hyphen becomes a token of its own.
            while (end + 1 < n && (chars[end] == "'" || chars[end] == "-") && text::isLetter(chars[end + 1])) {
                ++end;
                while (end < n && text::isLetter(chars[end])) ++end;
            }
            // A final apostrophe stays with the word so that buildItems can recognise an elided
            // prefix standing alone, as in "l' ami".
            if (end < n && chars[end] == "'") ++end;
            std::string word;
            for (std::size_t k = i; k < end; ++k) word += chars[k];
            tokens.push_back({std::move(word), true, pendingSpace});
            pendingSpace = false;
            i = end;
        } else if (text::isNumber(c) || c == "_" || c.starts_with("\uFFFD")) {
            // U+FFFD stands for bytes that were not UTF-8: there is nothing to read in it.
            ++i;
        } else {
            // Each mark is a token of its own, so "..." gives three.
            tokens.push_back({c, false, pendingSpace});
            pendingSpace = false;
            ++i;
        }
    }
    return tokens;
}

std::optional<PhraseMatch> matchPhrase(const std::vector<Token>& tokens, std::size_t start) {
    if (start >= tokens.size()) return std::nullopt;
    const std::size_t left = tokens.size() - start;
    for (const FixedPhrase& phrase : fixedPhrases()) {
        if (phrase.words.size() > left) continue;
        bool matches = true;
        for (std::size_t k = 0; k < phrase.words.size() && matches; ++k) {
            const Token& token = tokens[start + k];
            // A punctuation token breaks the phrase: "tout, le monde" is read word by word.
            matches = token.isWord && text::lowercased(token.text) == phrase.words[k];
        }
        if (matches) return PhraseMatch{phrase.words.size(), phrase.phonemes};
    }
    return std::nullopt;
}

std::vector<Item> buildItems(const std::vector<Token>& tokens, const KokoroAneLexicon& lexicon,
                             const Lookup& lookup) {
    std::vector<Item> items;
    items.reserve(tokens.size());
    std::size_t i = 0;
    while (i < tokens.size()) {
        const Token& token = tokens[i];
        if (!token.isWord) {
            items.push_back({false, token.text, "", false, token.spaceBefore});
            ++i;
            continue;
        }
        if (const std::optional<PhraseMatch> phrase = matchPhrase(tokens, i)) {
            // The item keeps the last word of the phrase, because that is the one whose spelling
            // decides liaison into what follows.
            items.push_back({true, phrase->phonemes, text::lowercased(tokens[i + phrase->tokenCount - 1].text),
                             false, token.spaceBefore});
            i += phrase->tokenCount;
            continue;
        }

        std::string lw = text::lowercased(token.text);
        const bool endedWithApostrophe = frEndsWith(lw, "'");
        while (frEndsWith(lw, "'")) lw.pop_back();

        // The original casing is needed here, so the test uses token.text and not lw.
        if (isAcronym(token.text)) {
            items.push_back({true, spellAcronym(lw), lw, false, token.spaceBefore});
            ++i;
            continue;
        }

        std::string prefixPhonemes;
        std::string core = lw;
        const auto& prefixes = elidedPrefixes();
        if (endedWithApostrophe && prefixes.count(lw)) {
            prefixPhonemes = prefixes.at(lw);
            // A prefix standing alone leaves no core, so nothing is looked up and the item
            // consists of the prefix phonemes.
            core.clear();
        } else if (const std::size_t apostrophe = lw.find('\'');
                   apostrophe != std::string::npos && !frLexiconKnows(lexicon, lw)) {
            const std::string head = lw.substr(0, apostrophe);
            if (auto prefix = prefixes.find(head); prefix != prefixes.end()) {
                prefixPhonemes = prefix->second;
                core = lw.substr(apostrophe + 1);
            }
        }

        std::string keyWord = core;
        if (const std::size_t apostrophe = core.find('\''); apostrophe != std::string::npos) {
            const std::string head = core.substr(0, apostrophe);
            const std::string rest = core.substr(apostrophe + 1);
            // A core that the lexicon kept whole can still begin with a prefix. Stress class and
            // liaison then go by the word after it, so a listed "l'un" is classed as "un".
            if (!head.empty() && !rest.empty() && prefixes.count(head)) keyWord = rest;
        }

        int stressClass = unstressedWords().count(keyWord)        ? noStress
                          : secondaryStressWords().count(keyWord) ? secondaryStress
                                                                  : primaryStress;
        if (stressClass != primaryStress) {
            // The end of the text counts as a full stop. In "Il est." the word "est" precedes the
            // stop and becomes "ˈɛ", while "Il" stays unstressed.
            const std::string next = i + 1 < tokens.size() ? tokens[i + 1].text : ".";
            if (phraseBreakPunctuation().count(next)) stressClass = primaryStress;
        }

        WordPhonemes corePhonemes;
        if (core.find('-') == std::string::npos || stressClass != primaryStress) {
            if (!core.empty()) corePhonemes = phonemizeWord(core, stressClass, lookup);
        } else {
            corePhonemes = frHyphenatedPhonemes(core, lookup);
        }

        std::string phonemes = corePhonemes.phonemes;
        // The prefix goes in front after the core has been stressed, so the mark stays inside the
        // core: "l" and "ˈɔm" give "lˈɔm". The empty spelling turns off the rules that read the
        // written word.
        if (!prefixPhonemes.empty()) phonemes = adjustGeneratedPhonemes(prefixPhonemes, "") + phonemes;

        items.push_back({true, std::move(phonemes), keyWord, corePhonemes.hAspire, token.spaceBefore});
        ++i;
    }
    return items;
}

// Gives one segment per item, in the same order. A word changes just when the very next item is a
// word that accepts liaison, so punctuation between two words blocks the link.
std::vector<Segment> liaisonSegments(const std::vector<Item>& items) {
    std::vector<Segment> segments;
    segments.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        std::string phonemes = item.phonemes;
        if (item.isWord && i + 1 < items.size()) {
            const Item& next = items[i + 1];
            // Nothing links into "et" but the t of "vingt et un".
            const bool intoEt = next.word == "et" && item.word != "vingt";
            if (next.isWord && !next.hAspire && !intoEt && frStartsForLiaison(next.phonemes)) {
                phonemes = applyLiaison(item.word, phonemes);
            }
        }
        segments.push_back({item.isWord, std::move(phonemes), item.spaceBefore});
    }
    return segments;
}

std::string joinSegments(const std::vector<Segment>& segments) {
    std::string out;
    bool previousWasWord = false;
    bool skippedSpace = false;
    for (const Segment& segment : segments) {
        if (segment.phonemes.empty()) {
            // The space before a silent word is carried to the next sounded segment; otherwise the
            // text around it would close up.
            skippedSpace = skippedSpace || segment.spaceBefore;
            continue;
        }
        // Two words side by side get a space even if none was written, as in "a3b" once the digit
        // is gone. Punctuation without a written space stays attached, and an empty result never
        // starts with a space.
        if (!out.empty() && (segment.spaceBefore || skippedSpace || (previousWasWord && segment.isWord))) {
            out += ' ';
        }
        out += segment.phonemes;
        previousWasWord = segment.isWord;
        skippedSpace = false;
    }
    return out;
}

std::string phonemize(std::string_view input, const KokoroAneLexicon& lexicon, const Lookup& lookup) {
    return joinSegments(liaisonSegments(buildItems(tokenize(normalizeText(input)), lexicon, lookup)));
}

// Words -------------------------------------------------------------------------------------

bool isAcronym(std::string_view word) {
    const std::string written = text::wellFormedUtf8(word);
    // Needs a word that is all capitals and has letter case; text equal to its own lower case is
    // refused.
    if (written != text::uppercased(written) || written == text::lowercased(written)) return false;
    const std::vector<std::string> chars = text::graphemes(written);
    if (chars.size() == 1) {
        // "A" and "Y" are read as the words they are; another single capital with a letter name,
        // such as "B", is spelled.
        return letterNames().count(text::lowercased(written)) > 0 && written != "A" && written != "Y";
    }
    if (chars.size() >= 2 && chars.size() <= 5) {
        const std::u32string& vowels = acronymVowelLetters();
        return std::none_of(chars.begin(), chars.end(), [&](const std::string& c) {
            const std::u32string scalars = text::scalars(c);
            return scalars.size() == 1 && frContainsScalar(vowels, scalars[0]);
        });
    }
    return false;
}

// Expects lower case, as the letter names are keyed that way. Characters without a name are
// skipped, and if none has one the result is empty.
std::string spellAcronym(std::string_view lowerWord) {
    std::vector<std::string> names;
    for (const std::string& c : text::graphemes(lowerWord)) {
        if (auto name = letterNames().find(c); name != letterNames().end()) names.push_back(name->second);
    }
    if (names.empty()) return "";
    std::string out;
    // All names but the last get a secondary mark and the last gets the primary: "sncf" gives
    // "ˌɛsˌɛnsˌeˈɛf".
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        const int k = stressIndex(text::scalars(names[i]));
        out += k >= 0 ? frInsertingMark(names[i], k, secondaryStress) : names[i];
    }
    return out + applyStress(names.back(), primaryStress);
}

// Tries the lookup on the whole word first and on its pieces second. A word that neither finds
// gets empty phonemes, which joinSegments later drops.
WordPhonemes phonemizeWord(const std::string& word, int stressClass, const Lookup& lookup) {
    const std::optional<LookupResult> found = lookup(word);
    if (found && found->kind == LookupResult::Kind::lexiconEntry) {
        // An entry that brings its own primary mark keeps its marks when primary stress is wanted.
        // In other cases the marks are stripped before the rule places a new one, since
        // applyStress adds without removing.
        if (stressClass == primaryStress && found->phonemes.find(frMarkText(primaryStress)) != std::string::npos) {
            return {found->phonemes, found->hAspire};
        }
        return {applyStress(stripStressMarks(found->phonemes), stressClass), found->hAspire};
    }
    if (found) {
        // The adjustment comes before the stress because its rules look at neighbouring scalars,
        // and a mark between them would get in the way. The leading ʼ is read from the raw
        // phonemes, as the adjustment removes it.
        return {applyStress(adjustGeneratedPhonemes(found->phonemes, word), stressClass),
                found->phonemes.rfind("ʼ", 0) == 0};
    }
    if (word.find('-') != std::string::npos || word.find('\'') != std::string::npos) {
        std::string joined;
        for (const std::string& piece : splitAtHyphensAndApostrophes(word, std::nullopt, true)) {
            // Pieces are joined unstressed so that the whole word gets a single mark: "oʒuʁd" and
            // "yi" become "oʒuʁdyˈi". These calls also pass each piece to the lookup, which lets
            // FrenchG2P collect the missing ones.
            joined += phonemizeWord(piece, noStress, lookup).phonemes;
        }
        return {applyStress(joined, stressClass), false};
    }
    return {};
}

std::string applyStress(std::string_view phonemes, int stressClass) {
    if (stressClass == noStress) return std::string(phonemes);
    const int k = stressIndex(text::scalars(phonemes));
    // Phonemes without a vowel, such as "ʒ", have no place for a mark and come back unchanged.
    if (k < 0) return std::string(phonemes);
    return frInsertingMark(phonemes, k, stressClass);
}

// Finds the last vowel, but passes over a final schwa if an earlier vowel exists: "paʁskə" gives
// 1, the a, while "lə" gives 1, its schwa. Returns -1 when there is no vowel; stress marks are not
// vowels and are passed over.
int stressIndex(std::u32string_view scalars) {
    int last = -1;
    for (int i = static_cast<int>(scalars.size()) - 1; i >= 0; --i) {
        if (isVowelPhoneme(scalars[static_cast<std::size_t>(i)])) {
            last = i;
            break;
        }
    }
    if (last < 0 || scalars[static_cast<std::size_t>(last)] != U'ə') return last;
    for (int i = last - 1; i >= 0; --i) {
        if (isVowelPhoneme(scalars[static_cast<std::size_t>(i)])) return i;
    }
    return last;
}

// Assumes that the caller has checked that the next word accepts liaison. The spelling says which
// consonant may link, and the last phoneme says whether it is added, replaces a sound or is
// already heard.
std::string applyLiaison(std::string_view word, std::string_view phonemesView) {
    std::string w(word);
    w.erase(std::remove(w.begin(), w.end(), '\''), w.end());
    const std::string p(phonemesView);
    const std::optional<std::size_t> at = lastNonStressScalarIndex(p);
    if (w.empty() || !at) return p;
    const char32_t ps = text::scalars(std::string_view(p).substr(*at))[0];
    const std::string last = text::lastGrapheme(w);

    if (last == "s" || last == "x" || last == "z") {
        // After an elided prefix (quoiqu'ils) or in a compound (quatre-vingts) the list is asked
        // about the last word.
        const std::size_t joint = word.find_last_of("'-");
        // Taken from word and not from w, which has lost its apostrophes and so the joint.
        const std::string tail(joint == std::string_view::npos ? word : word.substr(joint + 1));
        const bool links = zLiaisonWords().count(w) || prenominalZLiaisonWords().count(w) ||
                           prenominalZLiaisonWords().count(tail);
        if (ps == U'z' || ps == U's') {
            // The s is already sounded and becomes voiced instead of gaining a second consonant:
            // "sˈis" gives "sˈiz".
            if (zLiaisonNumerals().count(w)) return frDroppingLastCharacter(p) + "z";
            // grosses amies links, les chaises ont does not.
            if (frEndsWith(w, "es") && links) return p + "z";
            return p;
        }
        return links ? p + "z" : p;
    }
    if (last == "n") {
        return nasalLiaisonWords().count(w) && ps == combiningTilde ? p + "n" : p;
    }
    if (last == "t" || last == "d") {
        // A spelled "ent" after a sounded consonant is a silent verb ending, so "aiment" goes from
        // "ɛm" to "ɛmt". Words in which "ent" is a nasal vowel end in the tilde and fall through.
        if (frEndsWith(w, "ent") && isConsonantPhoneme(ps)) return p + "t";
        // The consonant is already heard, as in "sept", so another t would double it.
        if (ps == U't' || ps == U'd') return p;
        if (tLiaisonWords().count(w) || frTLiaisonEnding().found(std::string_view(w))) return p + "t";
        return p;
    }
    if (last == "f") {
        // "neuf" voices its f: "nˈœf" becomes "nˈœv". Other words in f keep theirs.
        return w == "neuf" && ps == U'f' ? frDroppingLastCharacter(p) + "v" : p;
    }
    if (last == "p") {
        // Adds the p that is silent elsewhere, so "tʁˈo" becomes "tʁˈop"; phonemes that already
        // end in p are left alone.
        return (w == "trop" || w == "beaucoup") && ps != U'p' ? p + "p" : p;
    }
    return p;
}

}  // namespace FrenchPhonology
}  // namespace coravox
