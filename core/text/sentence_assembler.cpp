#include "core/text/sentence_assembler.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "core/text/address_spans.h"
#include "core/text/czech_normalizer.h"
#include "core/text/czech_word_list.h"
#include "core/text/literal_terms.h"
#include "core/text/recent_values.h"
#include "core/text/regex_cache.h"
#include "core/text/utf16_scalars.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace velmar::SentenceAssembler {
namespace text = platform::text;
using platform::RegexMatch;
using platform::Utf16Range;

namespace {

using utf16::scalarAt;
using utf16::scalarBefore;

bool isSentenceEnder(std::string_view c) { return c == "." || c == "?" || c == "!" || c == "…" || c == ":"; }
bool isClauseMark(std::string_view c) { return c == "," || c == ";" || c == "–" || c == "-" || c == "—"; }

// Keyed by the lower-cased first word of the next piece: whether a comma goes before it.
const std::unordered_map<std::string, bool>& conjunctions() {
    static const std::unordered_map<std::string, bool> table = [] {
        std::unordered_map<std::string, bool> t;
        for (const char* w : {"a", "i", "nebo", "ani", "či"}) t.emplace(w, false);
        for (const char* w : {"ale",   "že",   "aby",   "protože", "takže",   "když",     "jestli", "jestliže",
                              "pokud", "což",  "kdyby", "než",     "zatímco", "přestože", "ačkoli", "tak",
                              "tedy",  "teda", "jenže", "ať",      "jak",     "kde",      "kdy",    "proč"}) {
            t.emplace(w, true);
        }
        return t;
    }();
    return table;
}

void appendUtf8(std::string& out, char32_t c) {
    char buffer[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, 4, static_cast<UChar32>(c), error);
    if (!error) out.append(buffer, static_cast<std::size_t>(length));
}

// The lower-cased words of the protected terms. Only keys longer than two
// characters ever protect a word, and a word never starts with a key that
// holds white space, so only single words of three or more characters are
// kept. Built from what may be thousands of terms, hence the single pass per
// term, and kept for the terms of the last few calls (see `protectedKeys`).
struct ProtectedKeys {
    // What the keys were made from, and the keys, each in one buffer: thousands
    // of strings and set nodes cost an allocation each.
    std::string termText;
    std::vector<uint32_t> termEnds;
    struct Key {
        uint32_t start;
        uint32_t length;
    };
    std::string keyText;
    std::vector<Key> keyList;      // in the order found, repeats included
    std::vector<uint32_t> slots;  // key + 1, or 0 for a free slot; a power of two long
    std::size_t longest = 0;      // bytes

    explicit ProtectedKeys(const std::vector<std::string>& terms) {
        std::size_t bytes = 0;
        for (const std::string& term : terms) bytes += term.size();
        termText.reserve(bytes);
        termEnds.reserve(terms.size());
        keyText.reserve(bytes);
        for (const std::string& term : terms) {
            termText += term;
            termEnds.push_back(static_cast<uint32_t>(termText.size()));
            addWords(term);
        }
        std::size_t capacity = 16;
        while (capacity < 2 * keyList.size()) capacity *= 2;
        slots.assign(capacity, 0);
        for (uint32_t i = 0; i < keyList.size(); ++i) {
            const std::string_view k = key(i);
            std::size_t at = slot(k);
            while (slots[at] != 0 && key(slots[at] - 1) != k) at = (at + 1) & (slots.size() - 1);
            if (slots[at] == 0) slots[at] = i + 1;
        }
    }

    std::string_view key(uint32_t i) const {
        return std::string_view(keyText).substr(keyList[i].start, keyList[i].length);
    }
    std::size_t slot(std::string_view k) const { return std::hash<std::string_view>{}(k) & (slots.size() - 1); }

    bool contains(std::string_view k) const {
        for (std::size_t at = slot(k); slots[at] != 0; at = (at + 1) & (slots.size() - 1)) {
            if (key(slots[at] - 1) == k) return true;
        }
        return false;
    }

    // Whether the keys were made from these terms.
    bool madeFrom(const std::vector<std::string>& terms) const {
        if (terms.size() != termEnds.size()) return false;
        uint32_t start = 0;
        for (std::size_t i = 0; i < terms.size(); ++i) {
            if (std::string_view(termText).substr(start, termEnds[i] - start) != terms[i]) return false;
            start = termEnds[i];
        }
        return true;
    }

    void add(std::string key, std::size_t characters, bool oneScalarPerCharacter) {
        if (!oneScalarPerCharacter) characters = text::graphemeCount(key);
        if (characters <= 2) return;
        longest = std::max(longest, key.size());
        keyList.push_back({static_cast<uint32_t>(keyText.size()), static_cast<uint32_t>(key.size())});
        keyText += key;
    }

    void addWords(std::string_view term) {
        std::string word;
        std::size_t scalars = 0;
        bool simple = true;
        const auto* bytes = reinterpret_cast<const uint8_t*>(term.data());
        const auto length = static_cast<int32_t>(term.size());
        for (int32_t i = 0; i < length;) {
            UChar32 c = bytes[i];
            if (c < 0x80) {
                ++i;
                if (c == ' ' || (c >= '\t' && c <= '\r')) {
                    if (!word.empty()) add(std::move(word), scalars, simple);
                    word.clear();
                    scalars = 0;
                    simple = true;
                } else {
                    word.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
                    ++scalars;
                }
                continue;
            }
            U8_NEXT(bytes, i, length, c);
            if (c < 0) c = 0xFFFD;
            // Characters whose full lower-case mapping is not the simple one.
            if (c == 0x130 || c == 0x3A3) {
                for (std::string& w : text::words(text::lowercased(term))) add(std::move(w), 0, false);
                return;
            }
            if (text::isWhitespaceScalar(static_cast<char32_t>(c))) {
                if (!word.empty()) add(std::move(word), scalars, simple);
                word.clear();
                scalars = 0;
                simple = true;
                continue;
            }
            appendUtf8(word, static_cast<char32_t>(u_tolower(c)));
            ++scalars;
            // A scalar that may join its neighbour into one cluster.
            simple = simple && u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_OTHER;
        }
        if (!word.empty()) add(std::move(word), scalars, simple);
    }

    // Whether the lower-cased word starts with some key that protects it. The
    // word list is asked only here, at a dictation, so that the keys are made
    // at start without waiting for it. A key that is an ordinary Czech word
    // (‹pro› of ‹MacBook Pro›, ‹list› of ‹to-do list›) protects nothing, and
    // another one (‹intel›, ‹home›) only itself and words that are no
    // ordinary words (‹Intelu›, not ‹Inteligentní›).
    bool prefixes(std::string_view lowered) const {
        const std::size_t limit = std::min(longest, lowered.size());
        std::optional<bool> ordinaryWord;
        for (std::size_t n = 1; n <= limit; ++n) {
            const std::string_view k = lowered.substr(0, n);
            if (!contains(k) || CzechWordList::isOrdinaryWord(k).value_or(false)) continue;
            if (n == lowered.size()) return true;
            if (!ordinaryWord) ordinaryWord = CzechWordList::isOrdinaryWord(lowered).value_or(false);
            if (!*ordinaryWord) return true;
        }
        return false;
    }
};

// Every dictation of a session passes the same terms, twice.
std::shared_ptr<const ProtectedKeys> protectedKeys(const std::vector<std::string>& terms) {
    static auto* recent = new RecentValues<ProtectedKeys>(4);
    return recent->get([&](const ProtectedKeys& keys) { return keys.madeFrom(terms); },
                       [&] { return std::make_shared<const ProtectedKeys>(terms); });
}

// Inflected forms of terms (‹Backendu›), acronyms (‹DPH›) and inner capitals (‹DataLab›).
bool isProtectedWord(std::string_view word, const ProtectedKeys& keys) {
    if (word.empty()) return false;
    if (keys.prefixes(text::lowercased(word))) return true;
    std::size_t letters = 0;
    bool innerCapital = false;
    for (const std::string& c : text::graphemes(word)) {
        if (!text::isLetter(c)) continue;
        if (letters > 0 && text::isUppercase(c)) innerCapital = true;
        ++letters;
    }
    return letters >= 2 && innerCapital;
}

// The first character of a text of any length. A cluster boundary depends
// only on what comes before it, so one found inside a short prefix stands.
std::string firstCharacter(std::string_view s) {
    constexpr std::size_t kPrefix = 32;
    if (s.size() > 2 * kPrefix) {
        std::size_t cut = kPrefix;
        while (cut < s.size() && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) ++cut;
        std::string first = text::firstGrapheme(s.substr(0, cut));
        if (first.size() < cut) return first;
    }
    return text::firstGrapheme(s);
}

std::string upperFirst(std::string_view s) {
    const std::string first = firstCharacter(s);
    return text::isLowercase(first) ? text::uppercased(first) + std::string(s.substr(first.size())) : std::string(s);
}

std::string lowerFirst(std::string_view s) {
    const std::string first = firstCharacter(s);
    return text::isUppercase(first) ? text::lowercased(first) + std::string(s.substr(first.size())) : std::string(s);
}

// Small words that a recogniser capitalises after a comma or at a seam and
// that the word list also knows as names or forms of names (‹Pak›, ‹To›,
// ‹Díky›, ‹Dobře›): they lose the capital all the same.
bool isFunctionWord(std::string_view word) {
    static const std::unordered_set<std::string> table{
        // conjunctions
        "a", "i", "ale", "ani", "aby", "nebo", "či", "že", "když", "protože", "takže", "tak", "tedy", "teda",
        "jenže", "ať", "jak", "kde", "kdy", "proč", "pokud", "jestli", "než", "což", "pak", "potom", "ovšem",
        // prepositions
        "do", "na", "v", "ve", "z", "ze", "s", "se", "k", "ke", "o", "u", "od", "po", "pro", "při", "před",
        "za", "nad", "pod", "mezi", "bez", "přes",
        // pronouns
        "to", "ta", "ten", "ty", "ti", "tu", "tom", "tím", "ono", "on", "ona", "oni", "já", "my", "vy",
        // particles, adverbs and replies
        "ano", "ne", "no", "jo", "jen", "jenom", "díky", "dobře", "dobrý", "dobrou", "jasně", "možná",
        "hlavně", "stejně", "skoro", "hotovo", "bude", "pane", "prostě", "asi", "taky", "také", "třeba",
        "teď", "tady", "tam", "už", "ještě", "zítra", "dnes", "včera", "super", "ahoj", "hodně", "jindy", "hele"};
    return table.contains(text::lowercased(word));
}

// Common given names that are also words (‹Marek› of ‹marka›, ‹Lev›, ‹Vít›,
// ‹Míra›), in the forms a name is called or spoken of in; the word list holds
// some of them only as the words. Forms that are far more often the word
// (‹Víte›, ‹Míry›, ‹Slávy›) are left out.
bool isCommonGivenName(std::string_view word) {
    static const std::unordered_set<std::string> table{
        "Marek",  "Marka",  "Markovi", "Markem", "Marku", "Filip",   "Filipa", "Filipovi", "Filipem",
        "Filipe", "Vít",    "Víta",    "Vítovi", "Vítem", "Lev",     "Lva",    "Lvovi",    "Lvem",
        "Lve",    "Míra",   "Míro",    "Mírovi", "Mírou", "Sláva",   "Slávo",  "Slávovi",  "Slávou",
        "Věra",   "Věro",   "Věry",    "Věře",   "Věru",  "Věrou"};
    return table.contains(std::string(word));
}

// Whether the word is plainly no name: its small form is an ordinary Czech
// word and the word list knows no name it could be a form of (‹Kubo›,
// ‹Mostě›, ‹Ústí› are names too), or it is one of the small function words.
// Without the word list nothing is known to be plain, and capitals stay.
bool isPlainWord(std::string_view word) {
    if (!CzechWordList::isOrdinaryWord(word).value_or(false)) return false;
    if (isCommonGivenName(word)) return false;
    return isFunctionWord(word) || !CzechWordList::mayBeName(word).value_or(true);
}

// Whether the word is plain or at most a surname that is also a word: the
// recogniser capitalises the first word of a piece whatever it is, so there
// only a given name or a place keeps the capital (‹Hana›, ‹Mostě›), and a
// surname does not (‹Moc děkuji›, ‹Nový plán›).
bool isPlainOrSurname(std::string_view word) {
    if (!CzechWordList::isOrdinaryWord(word).value_or(false)) return false;
    if (isCommonGivenName(word)) return false;
    return isFunctionWord(word) || !CzechWordList::mayBeGivenNameOrPlace(word).value_or(true);
}

// The first word of the text after one space, or nothing.
std::string nextWordAfterSpace(std::string_view after) {
    if (!after.starts_with(' ')) return {};
    std::string out;
    for (const std::string& g : text::graphemes(after.substr(1))) {
        if (!text::isLetter(g) && !text::isNumber(g)) break;
        out += g;
    }
    return out;
}

// Whether the word may name a street: an adjective or a possessive
// (‹Údolní›, ‹Dlouhá›, ‹Palackého›, ‹Husova›), not one that counts or orders
// what follows (‹Další dva›, ‹První tři›).
bool mayNameStreet(std::string_view word) {
    static const std::unordered_set<std::string> counting{"další", "první", "druhá", "druhý", "poslední", "příští",
                                                          "celá", "celý", "každá", "každý", "jiná", "jiný"};
    const std::string lowered = text::lowercased(word);
    if (counting.contains(lowered)) return false;
    for (std::string_view ending : {"á", "í", "ého", "ova"}) {
        if (lowered.ends_with(ending)) return true;
    }
    return false;
}

// Whether a capitalised word begins a name of several words or an address:
// another capitalised word follows it (‹Český Krumlov›, ‹Nové Město›, ‹Filip
// Novotný›), or a house number follows a street (‹Údolní padesát tři›, ‹Dlouhá 12›).
bool beginsNameOrAddress(std::string_view word, std::string_view after) {
    if (isFunctionWord(word) || CzechNormalizer::isNumberWord(text::lowercased(word))) return false;
    const std::string next = nextWordAfterSpace(after);
    if (next.empty()) return false;
    const std::string first = text::firstGrapheme(next);
    if (text::isNumber(first) || CzechNormalizer::isNumberWord(text::lowercased(next))) return mayNameStreet(word);
    return text::isUppercase(first) && !isFunctionWord(next);
}

// Whether the text after a word goes on as a list of names: with ‹a›, ‹i›,
// ‹nebo›, ‹či› or ‹ani› and the next name.
bool goesOnAsList(std::string_view after) {
    for (std::string_view link : {" a ", " i ", " nebo ", " či ", " ani "}) {
        if (after.starts_with(link)) return true;
    }
    return false;
}

// Whether a capitalised word after a comma or another clause mark is a name:
// one that is no ordinary word, a given name or a place, or a name that is
// also a word (‹Marku›, ‹Kočku›) in a list of names (‹Novákovou, Kočku a
// Vránu›) or set off as one is called (‹Ahoj, Marku, …›), but not before the
// rest of a clause (‹mám to, Moc děkuji›). After a name, before the rest of a
// clause, only a word whose small form is no base form of a word is a name
// (‹Díky, Evo, Marek volal›, but ‹Díky, Věro, moc to pomohlo›).
bool keepsCapitalAfterMark(std::string_view word, std::string_view before, bool setOff, std::string_view after) {
    if (!isPlainOrSurname(word) || beginsNameOrAddress(word, after)) return true;
    const bool afterName = !before.empty() && text::isUppercase(text::firstGrapheme(before)) && !isPlainWord(before);
    const bool nameGoesOn =
        afterName && (goesOnAsList(after) || !CzechWordList::isOrdinaryBaseForm(word).value_or(true));
    return (setOff || nameGoesOn) && !isPlainWord(word);
}

// The Czech abbreviations that stand inside a sentence; their period ends none.
bool isInSentenceAbbreviation(std::string_view word) {
    static const std::unordered_set<std::string> table{"např", "atd", "apod", "tj",   "tzn",  "tzv",  "resp", "mj",
                                                       "popř", "cca", "č",    "str",  "tel",  "ul",   "vč",   "příp",
                                                       "zejm", "aj",  "atp",  "csc",  "drsc", "dis"};
    return !word.empty() && table.contains(text::lowercased(word));
}

// The abbreviations after which a sentence never ends, so that a capital the
// recogniser gave the next ordinary word is lowered (‹tj. ten, kdo přijde›).
// ‹ul.› is one of them, but a street name follows it and keeps its capital.
bool neverEndsSentence(std::string_view word) {
    static const std::unordered_set<std::string> table{"např", "tj", "tzn", "tzv", "resp", "popř",
                                                       "mj",   "cca", "č",  "str", "tel"};
    return !word.empty() && table.contains(text::lowercased(word));
}

// The legal forms of Czech firms, whose one-letter parts end no sentence
// either (‹Beta s. r. o. fakturuje›, ‹a. s.›).
constexpr std::string_view kLegalForms =
    "(?i)(?<![\\p{L}\\p{N}])(?:spol\\.\\s?s\\s?r\\.\\s?o|s\\.\\s?r\\.\\s?o|a\\.\\s?s|v\\.\\s?o\\.\\s?s|k\\.\\s?s|"
    "o\\.\\s?p\\.\\s?s|z\\.\\s?s|z\\.\\s?ú|p\\.\\s?o)\\.";

std::shared_ptr<const platform::Regex> pattern(std::string_view p);

// The stretches of the legal forms in the text.
std::vector<Utf16Range> legalForms(std::u16string_view s) {
    std::vector<Utf16Range> out;
    if (s.find(u'.') == std::u16string_view::npos) return out;
    if (auto re = pattern(kLegalForms)) {
        for (const auto& m : re->matches(s)) out.push_back(m.range());
    }
    return out;
}

// The letters just before `end`.
std::string wordBefore(std::u16string_view s, std::size_t end) {
    std::size_t start = end;
    while (start > 0 && u_isalpha(static_cast<UChar32>(scalarBefore(s, start))) != 0) {
        start -= scalarBefore(s, start) > 0xFFFF ? 2 : 1;
    }
    return platform::toUtf8(s.substr(start, end - start));
}

// The characters after the position, enough for the word after the next.
std::string textAfter(std::u16string_view s, std::size_t at) {
    std::u16string_view after = s.substr(std::min(at, s.size()), 32);
    if (!after.empty() && U16_IS_LEAD(after.back())) after.remove_suffix(1);
    return platform::toUtf8(after);
}

// The last 24 bytes or so of the text, cut at a character boundary.
std::u16string tailOf(std::string_view running) {
    std::size_t cut = running.size() - std::min<std::size_t>(running.size(), 24);
    while (cut < running.size() && (static_cast<unsigned char>(running[cut]) & 0xC0) == 0x80) ++cut;
    return platform::toUtf16(running.substr(cut));
}

// The letters from `start` on.
std::string wordAfter(std::u16string_view s, std::size_t start) {
    std::size_t end = start;
    while (end < s.size() && u_isalpha(static_cast<UChar32>(scalarAt(s, end))) != 0) {
        end += scalarAt(s, end) > 0xFFFF ? 2 : 1;
    }
    return platform::toUtf8(s.substr(start, end - start));
}

// Whether the text ends in the period of an in-sentence abbreviation or of a legal form.
bool endsInAbbreviation(std::string_view running) {
    if (!running.ends_with('.')) return false;
    const std::u16string s = tailOf(running);
    if (isInSentenceAbbreviation(wordBefore(s, s.size() - 1))) return true;
    if (s.ends_with(u"Ph.D.") || s.ends_with(u"Th.D.")) return true;
    for (const Utf16Range& form : legalForms(s)) {
        if (static_cast<std::size_t>(form.end()) == s.size()) return true;
    }
    return false;
}

// Whether the text ends in the period of an abbreviation that never ends a sentence.
bool endsInNeverEndingAbbreviation(std::string_view running) {
    if (!running.ends_with('.')) return false;
    const std::u16string s = tailOf(running);
    return neverEndsSentence(wordBefore(s, s.size() - 1));
}

// Whether the word after the mark at `mark`, which ends at `end`, is an item
// of a list of things: the other items of the comma list, each one set off on
// its own, are ordinary words and some one of them is no given name or place
// (‹Seznam: Mléko, Chleba, Máslo›, ‹Koupit: Vodu, Kávu, Čaj›), while a list
// of names holds a name that is no word (‹Pozvi Novákovou, Kočku a Vránu›).
bool inListOfThings(std::u16string_view s, std::size_t mark, std::size_t end) {
    if (s[mark] != u',' && s[mark] != u':') return false;
    bool thing = false;
    bool name = false;
    auto weigh = [&](const std::string& w) {
        if (isFunctionWord(w)) return;
        if (!CzechWordList::isOrdinaryWord(w).value_or(false) || isCommonGivenName(w)) {
            name = true;
        } else if (isPlainOrSurname(w) || isPlainWord(w)) {
            thing = true;
        }
    };
    // The items before it; the word before a colon heads the list.
    for (std::size_t p = mark; s[mark] == u',';) {
        const std::string w = wordBefore(s, p);
        if (w.empty()) break;
        const std::size_t start = p - platform::toUtf16(w).size();
        if (start < 2 || s[start - 1] != u' ' || (s[start - 2] != u',' && s[start - 2] != u':')) break;
        weigh(w);
        if (s[start - 2] == u':') break;
        p = start - 2;
    }
    // The items after it.
    for (std::size_t q = end; q + 2 < s.size() && s[q] == u',' && s[q + 1] == u' ';) {
        const std::string w = wordAfter(s, q + 2);
        if (w.empty()) break;
        const std::size_t wordEnd = q + 2 + platform::toUtf16(w).size();
        if (wordEnd < s.size() && std::u16string_view(u",.!?;").find(s[wordEnd]) == std::u16string_view::npos) break;
        weigh(w);
        q = wordEnd;
    }
    return thing && !name;
}

// Whether the words begin with ‹v› or ‹ve› and a weekday (‹ve středu›).
bool beginsWithWeekday(const std::vector<std::string>& words) {
    static const std::unordered_set<std::string> days{"pondělí", "úterý", "středu", "čtvrtek", "pátek", "sobotu", "neděli"};
    if (words.size() < 2) return false;
    const std::string preposition = text::lowercased(words[0]);
    return (preposition == "v" || preposition == "ve") && days.contains(text::lowercased(words[1]));
}

// A preposition that may begin a place's name (‹U Fleků›, ‹Na Příkopě›, ‹V Olšinách›).
bool isPlacePreposition(std::string_view word) {
    static const std::unordered_set<std::string> table{"na", "u", "v", "ve", "k", "ke", "nad", "pod", "za", "před",
                                                       "při", "mezi", "z", "ze", "s", "se", "o", "po"};
    return table.contains(text::lowercased(word));
}

// Whether a piece that a recogniser began with a capital after a seam without
// a mark begins with the name of a place or a person of several words: a
// preposition or a word before another capitalised word (‹U Fleků›, ‹Českých
// Budějovic›, ‹Filip Novotný›).
bool beginsNameAtSeam(std::string_view firstWord, std::string_view next) {
    const std::string_view rest = next.substr(std::min(firstWord.size(), next.size()));
    const std::string second = nextWordAfterSpace(rest);
    if (isPlacePreposition(firstWord) && !second.empty() && text::isUppercase(text::firstGrapheme(second))) return true;
    return beginsNameOrAddress(firstWord, rest);
}

// Towns whose names are also ordinary words and which the word list holds only
// as the words (‹hranice›, ‹polička›, ‹veselí›), in the cases they take after
// ‹v›, ‹do› and ‹z›: ‹bydlím v | Hranicích›, ‹jedu do | Poličky›.
bool isTownThatIsAlsoAWord(std::string_view word) {
    static const std::unordered_set<std::string> table{"Hranic", "Hranicích", "Poličky", "Poličce", "Veselí"};
    return table.contains(std::string(word));
}

// Whether a piece begins with such a town right after a preposition that goes
// before a town, and the name ends there (‹v Hranicích na Moravě›), unlike the
// word said on (‹v hranicích zákona›, ‹do hranic možností›).
bool beginsTownAfterPreposition(std::string_view running, std::string_view firstWord, std::string_view next) {
    static const std::unordered_set<std::string> prepositions{"v", "ve", "do", "z", "ze"};
    if (!isTownThatIsAlsoAWord(firstWord)) return false;
    const std::u16string tail = tailOf(running);
    if (!prepositions.contains(text::lowercased(wordBefore(tail, tail.size())))) return false;
    const std::string after = nextWordAfterSpace(next.substr(std::min(firstWord.size(), next.size())));
    return after.empty() || isFunctionWord(after) || text::isUppercase(text::firstGrapheme(after));
}

struct Joined {
    std::string text;
    bool newSentence = false;
    bool periodAdded = false;  // the pause ended the running text with "."
};

Joined join(const std::string& running, const std::string& next, std::optional<double> gap, double pause,
            const ProtectedKeys& keys) {
    const std::string last = text::lastGrapheme(running);
    std::string firstWord;
    // The piece is trimmed, and white space ends the first word anyway.
    const std::vector<std::string> words = text::words(next);
    for (const auto& g : text::graphemeClusters(words.empty() ? std::string() : words.front())) {
        if (!text::isLetter(g.text) && !text::isNumber(g.text) && g.text != "'" && g.text != "’") break;
        firstWord += g.text;
    }
    const bool firstUpper = !firstWord.empty() && text::isUppercase(text::firstGrapheme(firstWord));
    const bool isProtected = isProtectedWord(firstWord, keys);
    const bool keep = !firstUpper || isProtected;
    // A capital inside a sentence goes only from a word that is plainly no name.
    const std::string lowered =
        keep || !isPlainOrSurname(firstWord) || beginsNameAtSeam(firstWord, next) ||
                beginsTownAfterPreposition(running, firstWord, next)
            ? next
            : lowerFirst(next);

    // After ‹tj.›, ‹např.› … a sentence goes on whatever the capital.
    if (last == "." && firstUpper && endsInNeverEndingAbbreviation(running)) return {running + " " + lowered, false};
    // The period of an abbreviation ends no sentence, unless the piece after it starts with a capital.
    if (isSentenceEnder(last) && !(last == "." && !firstUpper && endsInAbbreviation(running))) {
        return {running + " " + (firstUpper || isProtected ? next : upperFirst(next)), true};
    }
    if (isSentenceEnder(last)) return {running + " " + next, false};
    if (isClauseMark(last)) {
        const std::u16string tail = tailOf(running);
        const std::size_t rest = firstWord.size();
        const bool setOff = rest >= next.size() || std::string_view(",.!?").find(next[rest]) != std::string_view::npos;
        const bool keepCapital = keep || keepsCapitalAfterMark(firstWord, wordBefore(tail, tail.size() - 1), setOff,
                                                                std::string_view(next).substr(std::min(rest, next.size())));
        return {running + " " + (keepCapital ? next : lowerFirst(next)), false};
    }
    const auto& table = conjunctions();
    if (auto it = table.find(text::lowercased(firstWord)); it != table.end()) {
        const bool comma = it->second && (text::isLetter(last) || text::isNumber(last));
        return {running + (comma ? ", " : " ") + (keep ? next : lowerFirst(next)), false};
    }
    if (keep) return {running + " " + next, false};
    if (gap && *gap >= pause) return {running + ". " + next, true, true};
    return {running + " " + lowered, false};
}

std::string spacedDates(const std::string& piece);

// Walks the segments as both `assemble` and `sentences` do.
template <typename OnPiece>
void walk(const std::vector<TranscriptSegment>& segments, OnPiece&& onPiece) {
    bool timingKnown = false;
    double lastEnd = 0;
    for (const TranscriptSegment& segment : segments) {
        std::string piece = spacedDates(text::trimmingWhitespaceAndNewlines(text::wellFormedUtf8(segment.text)));
        if (piece.empty()) continue;
        std::optional<double> gap;
        if (timingKnown && segment.start > 0) gap = std::max(0.0, segment.start - lastEnd);
        onPiece(std::move(piece), gap);
        if (segment.end > 0) {
            lastEnd = segment.end;
            timingKnown = true;
        }
    }
}

std::shared_ptr<const platform::Regex> pattern(std::string_view p) { return RegexCache::shared().regex(p); }

std::u16string replaceAll(const std::u16string& s, std::string_view p, std::u16string_view templ) {
    auto re = pattern(p);
    return re ? re->replacing(std::u16string_view(s), templ) : s;
}

// Every match, found on the text as it was, replaced by what `make` builds
// from its groups; last to first.
template <typename Make>
std::u16string replaceMatches(const std::u16string& s, std::string_view p, Make&& make) {
    auto re = pattern(p);
    if (!re) return s;
    const std::u16string_view view(s);
    return platform::replacingMatches(view, re->matches(view), [&](const RegexMatch& m) {
        std::vector<std::string> groups;
        for (std::size_t g = 0; g < m.groups.size(); ++g) groups.push_back(m.groupUtf8(view, g));
        return platform::toUtf16(make(groups, m));
    });
}

// A day and month the recogniser wrote close together with their own period
// (‹16.10.›) are spaced as a date is written (‹16. 10.›) before any period is
// added, so that the normaliser can take a close pair whose period ends a
// sentence for no date: that period is one the assembler added (‹verzi 4.2›).
constexpr std::string_view kCloseDate = "(?<![\\p{L}\\p{N}.,:/])(\\d{1,2})\\.(\\d{1,2})\\.(?![\\p{L}\\p{N}])";

std::string spacedDates(const std::string& piece) {
    if (piece.find('.') == std::string::npos) return piece;
    return platform::toUtf8(replaceMatches(platform::toUtf16(piece), kCloseDate, [](const std::vector<std::string>& g, const RegexMatch&) {
        const int day = std::stoi(g[1]);
        const int month = std::stoi(g[2]);
        const bool date = day >= 1 && day <= 31 && month >= 1 && month <= 12;
        return date ? g[1] + ". " + g[2] + "." : g[0];
    }));
}

std::u16string trimSpaces(const std::u16string& s) {
    return platform::toUtf16(text::trimmingWhitespace(platform::toUtf8(s)));
}

// Cheap tests that keep patterns off texts where they cannot match: each
// answers yes whenever its pattern could.

// A one-letter capital word between spaces after a word that holds a small
// letter (and maybe a comma or semicolon), for the lower-casing of ‹A›, ‹V›, ….
bool mayHaveCapitalLetterWord(std::u16string_view s) {
    auto isLetterOrNumber = [](int8_t type) {
        return (type >= U_UPPERCASE_LETTER && type <= U_OTHER_LETTER) ||
               (type >= U_DECIMAL_DIGIT_NUMBER && type <= U_OTHER_NUMBER);
    };
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i - 1] != u' ' || s[i + 1] != u' ' ||
            std::u16string_view(u"IAOUSVZK").find(s[i]) == std::u16string_view::npos) {
            continue;
        }
        std::size_t end = i - 1;
        if (end > 0 && (s[end - 1] == u',' || s[end - 1] == u';')) --end;
        // The letters and digits before it, back to the first small letter.
        while (end > 0) {
            const char32_t c = scalarBefore(s, end);
            const auto type = static_cast<int8_t>(u_charType(static_cast<UChar32>(c)));
            if (!isLetterOrNumber(type)) break;
            if (type == U_LOWERCASE_LETTER) return true;
            end -= c > 0xFFFF ? 2 : 1;
        }
    }
    return false;
}

// Two runs of letters that one space separates and that are equal but for
// case, for the removal of a word said twice.
bool mayHaveRepeatedWord(std::u16string_view s) {
    auto isLetter = [](char32_t c) { return u_isalpha(static_cast<UChar32>(c)) != 0; };
    auto width = [](char32_t c) -> std::size_t { return c > 0xFFFF ? 2 : 1; };
    auto folded = [](std::u16string_view run) {
        icu::UnicodeString u(run.data(), static_cast<int32_t>(run.size()));
        u.foldCase();
        return std::u16string(u.getBuffer(), static_cast<std::size_t>(u.length()));
    };
    std::u16string_view previous;
    std::size_t previousEnd = std::u16string_view::npos;
    for (std::size_t i = 0; i < s.size();) {
        const char32_t c = scalarAt(s, i);
        if (!isLetter(c)) {
            i += width(c);
            continue;
        }
        std::size_t end = i;
        while (end < s.size() && isLetter(scalarAt(s, end))) end += width(scalarAt(s, end));
        const std::u16string_view run = s.substr(i, end - i);
        if (previousEnd != std::u16string_view::npos && i == previousEnd + 1 && s[previousEnd] == u' ' &&
            (run == previous || folded(run) == folded(previous))) {
            return true;
        }
        previous = run;
        previousEnd = end;
        i = end;
    }
    return false;
}

// The white space of the patterns' "\s".
bool isPatternSpace(char32_t c) {
    if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
    const auto type = u_charType(static_cast<UChar32>(c));
    return c == 0x85 || type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isLetterAt(std::u16string_view s, std::size_t i) { return u_isalpha(static_cast<UChar32>(scalarAt(s, i))) != 0; }
bool hasTypeAt(std::u16string_view s, std::size_t i, int8_t type) {
    return i < s.size() && u_charType(static_cast<UChar32>(scalarAt(s, i))) == type;
}

// Whether a character of `marks` is directly followed by one that passes `next`.
template <typename Next>
bool markFollowedBy(std::u16string_view s, std::u16string_view marks, Next&& next) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (marks.find(s[i]) != std::u16string_view::npos && next(i + 1)) return true;
    }
    return false;
}

// Whether `first` is followed by `then`, with nothing but white space between.
bool followedAfterSpaces(std::u16string_view s, char16_t first, char16_t then) {
    for (std::size_t i = s.find(first); i != std::u16string_view::npos; i = s.find(first, i + 1)) {
        std::size_t next = i + 1;
        while (next < s.size() && isPatternSpace(s[next])) ++next;
        if (next < s.size() && s[next] == then) return true;
    }
    return false;
}

bool holds(std::u16string_view s, std::u16string_view part) { return s.find(part) != std::u16string_view::npos; }

constexpr std::u16string_view kMarks = u",.;:!?…";

// White space other than single plain spaces, which is what replacing "\s+"
// by a space changes.
bool mayHaveOtherSpacing(std::u16string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u' ' ? i + 1 < s.size() && s[i + 1] == u' ' : isPatternSpace(s[i])) return true;
    }
    return false;
}

bool mayHaveSpaceBeforeMark(std::u16string_view s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (isPatternSpace(s[i]) && kMarks.find(s[i + 1]) != std::u16string_view::npos) return true;
    }
    return false;
}

bool mayHaveMarkBeforeLetter(std::u16string_view s) {
    return markFollowedBy(s, kMarks, [&](std::size_t i) { return s[i] == u'„' || isLetterAt(s, i); });
}

// The letters of the hesitation sounds in small letters; no other characters
// match them without regard to case.
char16_t foldedSoundLetter(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c - u'A' + u'a');
    return c == u'É' ? u'é' : c;
}

// Each sound holds "hm", "ee" or "éé" in some letter case.
bool mayHaveHesitation(std::u16string_view s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        const char16_t a = foldedSoundLetter(s[i]), b = foldedSoundLetter(s[i + 1]);
        if ((a == u'h' && b == u'm') || (a == u'e' && b == u'e') || (a == u'é' && b == u'é')) return true;
    }
    return false;
}

// A sound that ends before the sentence's mark ends in one of these pairs.
bool mayHaveHesitationBeforeMark(std::u16string_view s) {
    if (!mayHaveHesitation(s)) return false;
    for (std::size_t i = 2; i < s.size(); ++i) {
        if (std::u16string_view(u".!?…").find(s[i]) == std::u16string_view::npos) continue;
        const char16_t a = foldedSoundLetter(s[i - 2]), b = foldedSoundLetter(s[i - 1]);
        if (((a == u'h' || a == u'm') && b == u'm') || (a == u'e' && b == u'e') || (a == u'é' && b == u'é')) return true;
    }
    return false;
}

// The cue words of a spoken self-correction, which the pattern needs.
bool mayHaveCorrectionCue(std::u16string_view s) {
    const LiteralTerms::Text text(platform::toUtf8(s));
    for (std::string_view cue : {"vlastně ne", "teda ne", "ne ne", "ne, ne", "ne počkej", "ne, počkej", "pardon"}) {
        if (text.mayContainLowered(cue)) return true;
    }
    return false;
}

bool mayHaveCapitalAfterClauseMark(std::u16string_view s) {
    return markFollowedBy(s, u",;:–", [&](std::size_t i) {
        return s[i] == u' ' && hasTypeAt(s, i + 1, U_UPPERCASE_LETTER);
    });
}

bool mayHaveCapitalAfterPeriod(std::u16string_view s) {
    return markFollowedBy(s, u".", [&](std::size_t i) {
        return i >= 2 && s[i] == u' ' && hasTypeAt(s, i + 1, U_UPPERCASE_LETTER) &&
               u_isalpha(static_cast<UChar32>(scalarBefore(s, i - 1))) != 0;
    });
}

// Whether some period in the text ends an abbreviation that never ends a sentence.
bool hasNeverEndingAbbreviation(std::u16string_view s) {
    for (std::size_t i = s.find(u'.'); i != std::u16string_view::npos; i = s.find(u'.', i + 1)) {
        if (neverEndsSentence(wordBefore(s, i))) return true;
    }
    return false;
}

// A preposition that begins a street or place name: a capitalised word follows
// it (‹Na Příkopě›, ‹U Fleků›, ‹V Olšinách›).
bool beginsPlaceName(std::u16string_view s, std::string_view word, std::size_t end) {
    return isPlacePreposition(word) && end + 1 < s.size() && s[end] == u' ' &&
           hasTypeAt(s, end + 1, U_UPPERCASE_LETTER);
}

bool mayHaveLowerAfterSentence(std::u16string_view s) {
    return markFollowedBy(s, u".!?", [&](std::size_t i) {
        return i >= 2 && s[i] == u' ' && hasTypeAt(s, i + 1, U_LOWERCASE_LETTER) &&
               u_isalpha(static_cast<UChar32>(scalarBefore(s, i - 1))) != 0;
    });
}

// The steps of `tidy` that run only where their test allows.
constexpr std::string_view kSpacing = "\\s+";
constexpr std::string_view kSpaceBeforeMark = "\\s+([,.;:!?…])";
constexpr std::string_view kMarkBeforeLetter = "([,.;:!?…])(?=[\\p{L}„])";
constexpr std::string_view kCommas = ",{2,}";
constexpr std::string_view kCommaBeforePeriod = ",\\s*\\.";
constexpr std::string_view kPeriodBeforeComma = "(?<=\\p{L})\\.\\s*,";
constexpr std::string_view kMarkAfterDash = "([—–])\\s*[,.]";
constexpr std::string_view kTwoPeriods = "(?<!\\.)\\.{2}(?!\\.)";
constexpr std::string_view kEmDash = "\\s*—\\s*";
constexpr std::string_view kHesitationBeforeMark =
    "(?i)(?<=[^\\s.!?…\\-–—])(?:[,;]?\\s?(?<!(?-i:[\\p{L}\\p{N}]))(?:ehm+|hmm+|hm+|e{2,}|é{2,})"
    "(?!(?-i:[\\p{L}\\p{N}])))+(?=[.!?…])";
constexpr std::string_view kHesitation =
    "(?i)(?<!(?-i:[\\p{L}\\p{N}]))(?:ehm+|hmm+|hm+|e{2,}|é{2,})(?!(?-i:[\\p{L}\\p{N}]))[,.]?\\s*";
constexpr std::string_view kCapitalAfterClauseMark = "([,;:–] )(\\p{Lu}[\\p{L}\\p{N}]*)";
constexpr std::string_view kCapitalLetterWord = "(\\p{Ll}[\\p{L}\\p{N}]*[,;]? )([IAOUSVZK])(?= )";
constexpr std::string_view kRepeatedWord =
    "(?i)(?<!(?-i:[\\p{L}\\p{N}]))((?-i:\\p{L}){1,14}) \\1(?!(?-i:[\\p{L}\\p{N}]))";
constexpr std::string_view kLowerAfterSentence = "(\\p{L}[.!?] )(\\p{Ll})";
constexpr std::string_view kCapitalAfterPeriod = "(\\p{L}\\. )(\\p{Lu}[\\p{L}\\p{N}]*)";
constexpr std::string_view kNames = "\\p{Ll} +(\\p{Lu}\\p{L}{2,})";
constexpr std::string_view kSelfCorrection =
    "(?i)(^|[.!?]\\s+|,\\s*)([^,.!?—]+?),?\\s+(?:vlastně ne|teda ne|ne,? ne|ne,? počkej|pardon),?\\s+([^,.!?—]+)";

// Every pattern of `tidy` and of the pieces, for compiling them ahead of the first dictation.
constexpr std::string_view kTidyPatterns[] = {
    kSpacing, kSpaceBeforeMark, kMarkBeforeLetter, kCommas, kCommaBeforePeriod, kPeriodBeforeComma,
    kMarkAfterDash, kTwoPeriods, kEmDash, kHesitationBeforeMark, kHesitation, kCapitalAfterClauseMark,
    kCapitalLetterWord, kRepeatedWord, kLowerAfterSentence, kCapitalAfterPeriod, kNames, kSelfCorrection, kLegalForms,
    kCloseDate,
};

const GuardedPattern kGuarded[] = {
    // Replacing "\s+" changes the text exactly where this finds something.
    {"\\s{2,}|[^\\S ]", mayHaveOtherSpacing},
    {kSpaceBeforeMark, mayHaveSpaceBeforeMark},
    {kMarkBeforeLetter, mayHaveMarkBeforeLetter},
    {kCommas, [](std::u16string_view s) { return holds(s, u",,"); }},
    {kCommaBeforePeriod, [](std::u16string_view s) { return followedAfterSpaces(s, u',', u'.'); }},
    {kPeriodBeforeComma, [](std::u16string_view s) { return followedAfterSpaces(s, u'.', u','); }},
    {kMarkAfterDash, [](std::u16string_view s) { return s.find_first_of(u"—–") != std::u16string_view::npos; }},
    {kTwoPeriods, [](std::u16string_view s) { return holds(s, u".."); }},
    {kEmDash, [](std::u16string_view s) { return holds(s, u"—"); }},
    {kHesitationBeforeMark, mayHaveHesitationBeforeMark},
    {kHesitation, mayHaveHesitation},
    {kCapitalAfterClauseMark, mayHaveCapitalAfterClauseMark},
    {kCapitalLetterWord, mayHaveCapitalLetterWord},
    {kRepeatedWord, mayHaveRepeatedWord},
    {kLowerAfterSentence, mayHaveLowerAfterSentence},
    {kCapitalAfterPeriod, mayHaveCapitalAfterPeriod},
    {kSelfCorrection, mayHaveCorrectionCue},
};

}  // namespace

std::span<const GuardedPattern> tidyGuards() { return kGuarded; }

void prepareProtectedTerms(const std::vector<std::string>& protectedTerms) { protectedKeys(protectedTerms); }

void prepare(const std::vector<std::string>& protectedTerms) {
    protectedKeys(protectedTerms);
    for (std::string_view p : kTidyPatterns) pattern(p);
    for (std::string_view p : AddressSpans::patterns()) pattern(p);
}

std::string tidy(std::string_view input, const std::vector<std::string>& protectedTerms, bool terminalPunctuation) {
    const std::shared_ptr<const ProtectedKeys> held = protectedKeys(protectedTerms);
    const ProtectedKeys& keys = *held;
    std::u16string s = platform::toUtf16(input);

    // Spacing and punctuation. Each step runs only where its pattern may match.
    if (mayHaveOtherSpacing(s)) s = replaceAll(s, kSpacing, u" ");
    s = trimSpaces(s);
    if (s.empty()) return {};
    if (mayHaveSpaceBeforeMark(s)) s = replaceAll(s, kSpaceBeforeMark, u"$1");
    if (mayHaveMarkBeforeLetter(s)) {
        // A space after a mark that touches a letter, but not inside an address.
        const std::vector<Utf16Range> spans = AddressSpans::of(s, {.abbreviations = true, .fileNames = true});
        s = replaceMatches(s, kMarkBeforeLetter, [&](const std::vector<std::string>& g, const RegexMatch& m) {
            return AddressSpans::contains(spans, m.group(1)->location) ? g[1] : g[1] + " ";
        });
    }
    if (holds(s, u",,")) s = replaceAll(s, kCommas, u",");
    if (followedAfterSpaces(s, u',', u'.')) s = replaceAll(s, kCommaBeforePeriod, u".");
    if (followedAfterSpaces(s, u'.', u',')) {
        // A title's own period stays before its comma (‹Jan Novák, Ph.D., přednáší›).
        const std::vector<Utf16Range> spans = AddressSpans::of(s, {.abbreviations = true});
        s = replaceMatches(s, kPeriodBeforeComma, [&](const std::vector<std::string>& g, const RegexMatch& m) {
            return AddressSpans::contains(spans, m.range().location) ? g[0] : std::string(",");
        });
    }
    if (s.find_first_of(u"—–") != std::u16string::npos) s = replaceAll(s, kMarkAfterDash, u"$1");
    if (holds(s, u"..")) s = replaceAll(s, kTwoPeriods, u".");
    if (holds(s, u"—")) s = replaceAll(s, kEmDash, u" - ");
    if (s.starts_with(u" - ")) s = u"-" + s.substr(2);

    // Hesitation sounds. One that ends a sentence after its words goes with the
    // comma before it and leaves the sentence its own mark; elsewhere it takes
    // its own comma or period along.
    if (mayHaveHesitationBeforeMark(s)) s = replaceAll(s, kHesitationBeforeMark, u"");
    if (mayHaveHesitation(s)) s = replaceAll(s, kHesitation, u"");
    s = trimSpaces(s);

    // Capitals after clause marks, except for terms, acronyms, names seen in
    // mid-sentence (which are collected only for this step) and every other
    // word that is no ordinary Czech word (‹Díky, Petře›, ‹Dlouhá 12, Praha 1›).
    if (mayHaveCapitalAfterClauseMark(s)) {
        std::unordered_set<std::string> names;
        if (auto re = pattern(kNames)) {
            for (const auto& m : re->matches(std::u16string_view(s))) names.insert(m.groupUtf8(s, 1));
        }
        s = replaceMatches(s, kCapitalAfterClauseMark, [&](const std::vector<std::string>& g, const RegexMatch& m) {
            const std::string before = wordBefore(s, static_cast<std::size_t>(m.group(1)->location));
            const auto end = static_cast<std::size_t>(m.group(2)->end());
            const bool setOff = end == s.size() || std::u16string_view(u",.!?").find(s[end]) != std::u16string_view::npos;
            const std::string after = textAfter(s, end);
            const auto mark = static_cast<std::size_t>(m.group(1)->location);
            // A surname that is also a word keeps no capital among things (‹Seznam: mléko, chleba›).
            const bool amongThings = CzechWordList::isOrdinaryWord(g[2]).value_or(false) && !isCommonGivenName(g[2]) &&
                                     !beginsNameOrAddress(g[2], after) && inListOfThings(s, mark, end);
            const bool keepCapital = isProtectedWord(g[2], keys) || names.contains(g[2]) ||
                                     (keepsCapitalAfterMark(g[2], before, setOff, after) && !amongThings) ||
                                     (g[1] == ", " && beginsPlaceName(s, g[2], static_cast<std::size_t>(m.group(2)->end())));
            return g[1] + (keepCapital ? g[2] : lowerFirst(g[2]));
        });
    }
    if (mayHaveCapitalLetterWord(s)) {
        // ‹U› before a capitalised word begins a name (‹v restauraci U Fleků›),
        // and so does any preposition after a comma (‹Praha 1, V Olšinách›).
        s = replaceMatches(s, kCapitalLetterWord, [&](const std::vector<std::string>& g, const RegexMatch& m) {
            const auto end = static_cast<std::size_t>(m.group(2)->end());
            if (g[2] == "U" && hasTypeAt(s, end + 1, U_UPPERCASE_LETTER)) return g[0];
            if (g[1].ends_with(", ") && beginsPlaceName(s, g[2], end)) return g[0];
            return g[1] + text::lowercased(g[2]);
        });
    }

    // A spoken self-correction that repeats its first word replaces what it corrects.
    if (mayHaveCorrectionCue(s)) {
        s = replaceMatches(
            s, kSelfCorrection,
            [](const std::vector<std::string>& g, const RegexMatch&) {
                const auto abandoned = text::words(g[2]);
                const auto corrected = text::words(g[3]);
                // A corrected weekday is the polish's own correction, which also
                // takes the comma that closes it (‹ve středu, teda ne, ve čtvrtek, přijde›).
                if (beginsWithWeekday(abandoned) && beginsWithWeekday(corrected)) return g[0];
                if (!abandoned.empty() && !corrected.empty() &&
                    text::lowercased(abandoned.front()) == text::lowercased(corrected.front())) {
                    return g[1] + g[3];
                }
                return g[0];
            });
    }
    // A word said twice.
    if (mayHaveRepeatedWord(s)) {
        // Number words said twice are digits said one by one (‹jedna jedna dva›),
        // unless a count follows them (‹pět pět lidí›).
        s = replaceMatches(s, kRepeatedWord, [&](const std::vector<std::string>& g, const RegexMatch& m) {
            if (!CzechNormalizer::isNumberWord(text::lowercased(g[1]))) return g[1];
            const auto end = static_cast<std::size_t>(m.range().end());
            const bool count = end < s.size() && s[end] == u' ' &&
                               CzechNormalizer::isCountOrUnit(text::lowercased(wordAfter(s, end + 1)));
            return count ? g[1] : g[0];
        });
    }

    // Czech quotation marks, opening and closing in turn.
    bool opening = true;
    for (char16_t& c : s) {
        if (c != u'"') continue;
        c = opening ? u'„' : u'“';
        opening = !opening;
    }

    // A capital after a sentence that ends in a letter, but not after an
    // abbreviation, which ends no sentence.
    if (mayHaveLowerAfterSentence(s)) {
        const std::vector<Utf16Range> spans = AddressSpans::of(s, {.abbreviations = true, .fileNames = true});
        const std::vector<Utf16Range> forms = legalForms(s);
        s = replaceMatches(s, kLowerAfterSentence, [&](const std::vector<std::string>& g, const RegexMatch& m) {
            const int64_t mark = m.group(1)->end() - 2;
            const bool abbreviation = AddressSpans::contains(spans, mark) || AddressSpans::contains(forms, mark) ||
                                      (s[static_cast<std::size_t>(mark)] == u'.' &&
                                       isInSentenceAbbreviation(wordBefore(s, static_cast<std::size_t>(mark))));
            return g[1] + (abbreviation ? g[2] : text::uppercased(g[2]));
        });
    }
    // A capital the recogniser gave an ordinary word after ‹tj.›, ‹např.› …
    if (mayHaveCapitalAfterPeriod(s) && hasNeverEndingAbbreviation(s)) {
        const std::vector<Utf16Range> spans = AddressSpans::of(s, {.abbreviations = true, .fileNames = true});
        s = replaceMatches(s, kCapitalAfterPeriod, [&](const std::vector<std::string>& g, const RegexMatch& m) {
            const auto mark = static_cast<std::size_t>(m.group(1)->end() - 2);
            const bool lower = !AddressSpans::contains(spans, static_cast<int64_t>(mark)) &&
                               neverEndsSentence(wordBefore(s, mark)) && !isProtectedWord(g[2], keys) &&
                               isPlainOrSurname(g[2]) && !beginsNameOrAddress(g[2], textAfter(s, static_cast<std::size_t>(m.range().end())));
            return g[1] + (lower ? lowerFirst(g[2]) : g[2]);
        });
    }
    std::string out = upperFirst(platform::toUtf8(s));

    if (terminalPunctuation) {
        const std::string last = text::lastGrapheme(out);
        // A quotation that ends its own sentence takes no second mark (‹„Zítra přijdu.“›).
        const bool closedQuote = last == "“" && out.size() > last.size() &&
                                 std::string_view(".!?…").find(text::lastGrapheme(std::string_view(out).substr(
                                     0, out.size() - last.size()))) != std::string_view::npos;
        if ((text::isLetter(last) || text::isNumber(last) || last == "“" || last == ")") && !closedQuote &&
            text::words(out).size() > 2) {
            out += ".";
        }
    }
    return out;
}

std::string assemble(const std::vector<TranscriptSegment>& segments, const std::vector<std::string>& protectedTerms,
                     double pause, bool terminalPunctuation) {
    const std::shared_ptr<const ProtectedKeys> held = protectedKeys(protectedTerms);
    const ProtectedKeys& keys = *held;
    std::string running;
    walk(segments, [&](std::string piece, std::optional<double> gap) {
        running = running.empty() ? std::move(piece) : join(running, piece, gap, pause, keys).text;
    });
    return tidy(running, protectedTerms, terminalPunctuation);
}

std::vector<ParagraphSentence> sentences(const std::vector<TranscriptSegment>& segments,
                                         const std::vector<std::string>& protectedTerms, double pause) {
    const std::shared_ptr<const ProtectedKeys> held = protectedKeys(protectedTerms);
    const ProtectedKeys& keys = *held;
    std::vector<ParagraphSentence> finished;
    std::optional<ParagraphSentence> current;
    walk(segments, [&](std::string piece, std::optional<double> gap) {
        if (!current) {
            current = ParagraphSentence{std::move(piece), gap};
            return;
        }
        Joined joined = join(current->text, piece, gap, pause, keys);
        if (!joined.newSentence) {
            current->text = std::move(joined.text);
            return;
        }
        // The new sentence starts from the piece as spoken; its capital is left to tidy. The finished
        // one keeps the period that a pause gave it, as in `assemble`.
        if (joined.periodAdded) current->text += ".";
        finished.push_back(std::move(*current));
        current = ParagraphSentence{std::move(piece), gap};
    });
    if (current && !current->text.empty()) finished.push_back(std::move(*current));

    std::vector<ParagraphSentence> out;
    for (ParagraphSentence& sentence : finished) {
        std::vector<std::string> pieces = ParagraphSplitter::splitSentences(sentence.text);
        if (pieces.size() < 2) {
            out.push_back(std::move(sentence));
            continue;
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            out.push_back({std::move(pieces[i]), i == 0 ? sentence.gapBefore : std::nullopt});
        }
    }
    return out;
}

}  // namespace velmar::SentenceAssembler
