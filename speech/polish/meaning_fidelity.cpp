#include "speech/polish/meaning_fidelity.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <unicode/uchar.h>

#include "core/text/czech_word_list.h"
#include "core/text/fast_polish_engine.h"
#include "core/text/learning_classifier.h"
#include "core/text/regex_cache.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace velmar::MeaningFidelity {
namespace {

struct Forms;

struct Word {
    std::u32string folded;  // case and diacritics folded
    std::string text;       // as written, without the punctuation around it
    bool capitalised = false;
    bool startsSentence = false;
    bool listNumber = false;  // «1.» or «2)» opening a line
    std::size_t sentence = 0;
    std::int64_t utf16Start = 0;  // where it begins in the text
    bool commaAfter = false;      // a comma, semicolon or colon right after it
    bool markAfter = false;       // that or a sentence mark
    // What it can be matched by, worked out once: as said (its spoken forms written out too) and
    // as written.
    mutable std::shared_ptr<const Forms> saidForms;
    mutable std::shared_ptr<const Forms> writtenForms;
};

using Words = std::vector<Word>;

bool isWordScalar(char32_t c) { return platform::text::isLetterScalar(c) || platform::text::isNumberScalar(c); }

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isClosingScalar(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_END_PUNCTUATION || type == U_FINAL_PUNCTUATION || type == U_INITIAL_PUNCTUATION || c == U'"' ||
           c == U'\'';
}

bool isSentenceMark(char32_t c) { return c == U'.' || c == U'!' || c == U'?' || c == U'…'; }

bool endsSentence(std::u32string_view token) {
    while (!token.empty() && isClosingScalar(token.back())) token.remove_suffix(1);
    return !token.empty() && isSentenceMark(token.back());
}

bool allDigits(std::u32string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
}

// The words of a text, stripped of the punctuation around them; a token without a letter or a
// digit is no word but may still end a sentence.
Words wordsOf(std::string_view text) {
    Words words;
    const std::u32string scalars = platform::text::scalars(text);
    std::vector<std::int64_t> utf16At(scalars.size() + 1, 0);
    for (std::size_t k = 0; k < scalars.size(); ++k) utf16At[k + 1] = utf16At[k] + (scalars[k] > 0xFFFF ? 2 : 1);

    bool sentenceStart = true;
    bool lineStart = true;
    std::size_t sentence = 0;
    std::size_t i = 0;
    while (i < scalars.size()) {
        if (platform::text::isWhitespaceScalar(scalars[i])) {
            if (isLineBreak(scalars[i])) sentenceStart = lineStart = true;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < scalars.size() && !platform::text::isWhitespaceScalar(scalars[end])) ++end;
        const std::u32string_view token(scalars.data() + i, end - i);

        std::size_t first = 0;
        while (first < token.size() && !isWordScalar(token[first])) ++first;
        std::size_t last = token.size();
        while (last > first && !isWordScalar(token[last - 1])) --last;
        if (first < last) {
            if (sentenceStart && !words.empty()) ++sentence;
            const std::u32string_view core32 = token.substr(first, last - first);
            std::string core = platform::text::fromScalars(core32);
            const std::string folded = platform::text::foldedCzech(core);
            const bool listNumber = lineStart && first == 0 && allDigits(core32) && last + 1 == token.size() &&
                                    (token.back() == U'.' || token.back() == U')');
            words.push_back({platform::text::scalars(folded), std::move(core),
                             u_isupper(static_cast<UChar32>(token[first])) || u_istitle(static_cast<UChar32>(token[first])),
                             sentenceStart, listNumber, sentence, utf16At[i + first], false, false, nullptr, nullptr});
            sentenceStart = false;
            for (char32_t c : token.substr(last)) {
                if (c == U',' || c == U';' || c == U':') words.back().commaAfter = true;
                if (c == U',' || c == U';' || c == U':' || isSentenceMark(c)) words.back().markAfter = true;
            }
            // A list number leaves its item at a sentence start.
            if (listNumber) sentenceStart = true;
        }
        lineStart = false;
        if (endsSentence(token) && !words.empty() && !words.back().listNumber) sentenceStart = true;
        i = end;
    }
    return words;
}

bool endsWith(std::u32string_view word, std::u32string_view suffix) {
    return word.size() >= suffix.size() && word.substr(word.size() - suffix.size()) == suffix;
}

bool startsWith(std::u32string_view word, std::u32string_view prefix) {
    return word.size() >= prefix.size() && word.substr(0, prefix.size()) == prefix;
}

// Equal but for one letter inserted, dropped, replaced or swapped with its neighbour.
bool oneEditApart(std::u32string_view a, std::u32string_view b) {
    if (a.size() > b.size()) std::swap(a, b);
    if (b.size() - a.size() > 1) return false;
    std::size_t prefix = 0;
    while (prefix < a.size() && a[prefix] == b[prefix]) ++prefix;
    if (a.size() == b.size()) {
        if (prefix == a.size()) return true;
        if (a.substr(prefix + 1) == b.substr(prefix + 1)) return true;
        return prefix + 1 < a.size() && a[prefix] == b[prefix + 1] && a[prefix + 1] == b[prefix] &&
               a.substr(prefix + 2) == b.substr(prefix + 2);
    }
    return a.substr(prefix) == b.substr(prefix + 1);
}

// A spoken or misheard word and its written form two letters away with the same first and last
// letters («zejtra», «zítra»; «můžu», «mohu»), so that «šest» never stands for «sedm».
bool twoEditsApart(std::u32string_view written, std::u32string_view spoken) {
    if (written.size() < 4 || spoken.size() < 4 || written.front() != spoken.front() || written.back() != spoken.back()) {
        return false;
    }
    if (std::max(written.size(), spoken.size()) - std::min(written.size(), spoken.size()) > 2) return false;
    std::vector<std::size_t> row(spoken.size() + 1);
    for (std::size_t j = 0; j <= spoken.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= written.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= spoken.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (written[i - 1] == spoken[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[spoken.size()] <= 2;
}

// --- Spoken forms ---

// Spoken Czech and its written form, folded.
const std::unordered_map<std::u32string, std::vector<std::u32string>>& spokenWords() {
    static const auto* table = new std::unordered_map<std::u32string, std::vector<std::u32string>>{
        {U"zejtra", {U"zitra"}},   {U"muzu", {U"mohu"}},      {U"nemuzu", {U"nemohu"}}, {U"bysme", {U"bychom"}},
        {U"nebysme", {U"nebychom"}}, {U"dyt", {U"vzdyt"}},    {U"dyk", {U"vzdyt"}},     {U"este", {U"jeste"}},
        {U"sem", {U"jsem"}},       {U"ses", {U"jsi"}},        {U"sme", {U"jsme"}},      {U"ste", {U"jste"}},
        {U"dneska", {U"dnes"}},    {U"tedka", {U"ted"}},      {U"kerej", {U"ktery"}},   {U"jo", {U"ano"}},
        {U"jak", {U"jako"}},       {U"dycky", {U"vzdycky"}},  {U"lip", {U"lepe"}},      {U"hur", {U"hure"}},
        {U"dem", {U"jdeme"}},      {U"deme", {U"jdeme"}},     {U"pod", {U"pojd"}},      {U"podte", {U"pojdte"}},
        {U"osum", {U"osm"}},       {U"sedum", {U"sedm"}},     {U"pujdem", {U"pujdeme"}},  {U"cislo", {U"c"}},
        {U"cisla", {U"c"}},        {U"furt", {U"porad", U"stale"}}, {U"dyl", {U"dele"}},  {U"min", {U"mene"}},
        {U"gonna", {U"going"}},    {U"wanna", {U"want"}},     {U"gotta", {U"got"}},
    };
    return *table;
}

// The written forms of a spoken word, one step: the table's, an adjective's -ej, -ejch, -ejm,
// -ejma, -ýho, -ýmu for -ý/-é, -ých, -ým, -ými, -ého, -ému, a plural's -ma for -mi, -ejc for
// -eji, an «ej» inside for «ý» or «í» (brejle, zejtra), «ňák-» for «nějak-», a «v» before «o»
// dropped (vokno, von, vo), «mejl» for e-mail.
void writtenOnce(const std::u32string& word, const std::function<void(std::u32string)>& add) {
    if (auto it = spokenWords().find(word); it != spokenWords().end()) {
        for (const auto& form : it->second) add(form);
    }
    struct Ending {
        std::u32string_view spoken;
        std::array<std::u32string_view, 2> written;
    };
    static constexpr Ending kEndings[] = {{U"ej", {U"y", U"e"}},  {U"ejch", {U"ych", U""}}, {U"ejm", {U"ym", U""}},
                                          {U"ejma", {U"ymi", U""}}, {U"yho", {U"eho", U""}}, {U"ymu", {U"emu", U""}},
                                          {U"ma", {U"mi", U""}},   {U"ejc", {U"eji", U""}},
                                          {U"ysme", {U"ychom", U""}}};
    for (const Ending& ending : kEndings) {
        if (word.size() < ending.spoken.size() + 2 || !endsWith(word, ending.spoken)) continue;
        const std::u32string stem = word.substr(0, word.size() - ending.spoken.size());
        for (std::u32string_view written : ending.written) {
            if (!written.empty()) add(stem + std::u32string(written));
        }
    }
    if (const std::size_t at = word.find(U"ej"); at != std::u32string::npos && at > 0 && at + 2 < word.size()) {
        for (std::u32string_view vowel : {U"y", U"i"}) {
            std::u32string written = word;
            written.replace(at, 2, vowel);
            add(std::move(written));
        }
    }
    if (startsWith(word, U"nak")) add(U"nejak" + word.substr(3));
    // A spoken «í» for «é» between consonants (polívka, mlíko).
    static constexpr std::u32string_view kVowels = U"aeiouy";
    for (std::size_t at = 1; word.size() >= 5 && at + 1 < word.size(); ++at) {
        if (word[at] != U'i' || kVowels.find(word[at - 1]) != std::u32string_view::npos ||
            kVowels.find(word[at + 1]) != std::u32string_view::npos) {
            continue;
        }
        std::u32string written = word;
        written[at] = U'e';
        add(std::move(written));
        break;
    }
    if (word.size() >= 2 && word[0] == U'v' && word[1] == U'o') add(word.substr(1));
    if (startsWith(word, U"mejl")) {
        const std::u32string rest = word.substr(4);
        for (std::u32string_view mail : {U"e-mail", U"email", U"mail"}) add(std::u32string(mail) + rest);
    }
}

// Every written form a spoken word may have, the steps taken in turn («ňákej» → «nějakej» →
// «nějaký»; «vodpoledne» → «odpoledne»).
std::vector<std::u32string> writtenForms(const std::u32string& spoken) {
    std::vector<std::u32string> forms;
    std::size_t next = 0;
    auto add = [&](std::u32string form) {
        if (form != spoken && forms.size() < 16 && std::find(forms.begin(), forms.end(), form) == forms.end()) {
            forms.push_back(std::move(form));
        }
    };
    writtenOnce(spoken, add);
    for (int depth = 0; depth < 2; ++depth) {
        const std::size_t end = forms.size();
        for (; next < end; ++next) writtenOnce(std::u32string(forms[next]), add);
    }
    return forms;
}

// Whether a capitalised word is a spoken form whose written form is an ordinary word («Vokno»,
// «Zejtra», «Celej»), which makes it no name.
bool isSpokenForm(const Word& word) {
    if (spokenWords().contains(word.folded) || startsWith(word.folded, U"mejl")) return true;
    std::string lowered = platform::text::lowercased(word.text);
    std::vector<std::string> candidates;
    const std::u32string scalars = platform::text::scalars(lowered);
    if (scalars.size() >= 2 && scalars[0] == U'v' && scalars[1] == U'o') {
        candidates.push_back(platform::text::fromScalars(std::u32string_view(scalars).substr(1)));
    }
    if (scalars.size() >= 4 && endsWith(scalars, U"ej")) {
        const std::u32string stem = scalars.substr(0, scalars.size() - 2);
        candidates.push_back(platform::text::fromScalars(stem + U"ý"));
        candidates.push_back(platform::text::fromScalars(stem + U"é"));
    }
    return std::any_of(candidates.begin(), candidates.end(),
                       [](const std::string& candidate) { return CzechWordList::isOrdinaryWord(candidate) == true; });
}

// --- Numbers and days ---

// The value of a Czech cardinal said in words, in its usual cases, folded.
std::optional<int> spokenNumber(const std::u32string& word) {
    static const auto* kNumbers = new std::unordered_map<std::u32string, int>{
        {U"nula", 0},      {U"jeden", 1},      {U"jedna", 1},     {U"jedno", 1},      {U"jednu", 1},
        {U"jednoho", 1},   {U"jednomu", 1},    {U"jedne", 1},     {U"dva", 2},        {U"dve", 2},
        {U"dvou", 2},      {U"dvema", 2},      {U"tri", 3},       {U"trech", 3},      {U"trem", 3},
        {U"tremi", 3},     {U"ctyri", 4},      {U"ctyr", 4},      {U"ctyrech", 4},    {U"ctyrem", 4},
        {U"ctyrmi", 4},    {U"pet", 5},        {U"peti", 5},      {U"sest", 6},       {U"sesti", 6},
        {U"sedm", 7},      {U"sedmi", 7},      {U"osm", 8},       {U"osmi", 8},       {U"devet", 9},
        {U"deviti", 9},    {U"deset", 10},     {U"deseti", 10},   {U"jedenact", 11},  {U"dvanact", 12},
        {U"trinact", 13},  {U"ctrnact", 14},   {U"patnact", 15},  {U"sestnact", 16},  {U"sedmnact", 17},
        {U"osmnact", 18},  {U"devatenact", 19}, {U"dvacet", 20},  {U"tricet", 30},    {U"ctyricet", 40},
        {U"padesat", 50},  {U"sedesat", 60},   {U"sedmdesat", 70}, {U"osmdesat", 80}, {U"devadesat", 90},
        {U"sto", 100},     {U"tisic", 1000},
        // a half and a quarter, apart from every whole number
        {U"pul", -2},      {U"ctvrt", -4},     {U"ctvrte", -4},   {U"ctvrtky", -4},
    };
    if (auto it = kNumbers->find(word); it != kNumbers->end()) return it->second;
    return std::nullopt;
}


// The ordinals first to tenth in their cases, folded.
std::optional<int> ordinal(const std::u32string& word) {
    static constexpr std::array<std::u32string_view, 6> kSoftEndings{U"", U"ho", U"mu", U"m", U"ch", U"mi"};
    static constexpr std::array<std::u32string_view, 10> kHardEndings{U"y",   U"a",  U"e",  U"eho", U"emu",
                                                                      U"em",  U"ym", U"ou", U"ych", U"ymi"};
    struct Stem {
        std::u32string_view stem;
        bool soft;
        int value;
    };
    static constexpr Stem kStems[] = {{U"prvni", true, 1},  {U"druh", false, 2}, {U"treti", true, 3},
                                      {U"ctvrt", false, 4}, {U"pat", false, 5},  {U"sest", false, 6},
                                      {U"sedm", false, 7},  {U"osm", false, 8},  {U"devat", false, 9},
                                      {U"desat", false, 10}};
    for (const Stem& stem : kStems) {
        if (!startsWith(word, stem.stem)) continue;
        const std::u32string_view ending = std::u32string_view(word).substr(stem.stem.size());
        const bool known = stem.soft ? std::find(kSoftEndings.begin(), kSoftEndings.end(), ending) != kSoftEndings.end()
                                     : std::find(kHardEndings.begin(), kHardEndings.end(), ending) != kHardEndings.end();
        if (known) return stem.value;
    }
    return std::nullopt;
}

// The weekdays, the days next to today and the parts of a day, folded: a rewrite keeps them.
std::optional<int> dayWord(const std::u32string& word) {
    static const auto* kDays = new std::unordered_map<std::u32string, int>{
        {U"pondeli", 1},   {U"pondelek", 1},  {U"pondelka", 1}, {U"pondelku", 1},  {U"utery", 2},
        {U"uterek", 2},    {U"utera", 2},     {U"uterka", 2},   {U"uterku", 2},    {U"streda", 3},    {U"stredu", 3},   {U"stredy", 3},    {U"strede", 3},
        {U"ctvrtek", 4},   {U"ctvrtka", 4},   {U"ctvrtku", 4},  {U"patek", 5},     {U"patku", 5},
        {U"patka", 5},     {U"sobota", 6},    {U"sobotu", 6},   {U"soboty", 6},    {U"sobote", 6},
        {U"nedele", 7},    {U"nedeli", 7},    {U"dnes", 10},    {U"dneska", 10},   {U"zitra", 11},
        {U"zejtra", 11},   {U"vcera", 12},    {U"pozitri", 13}, {U"predevcirem", 14}, {U"rano", 20},
        {U"dopoledne", 21}, {U"poledne", 22}, {U"odpoledne", 23}, {U"vecer", 24},  {U"noc", 25},
        {U"noci", 25},
    };
    if (auto it = kDays->find(word); it != kDays->end()) return it->second;
    return std::nullopt;
}

// --- Free words ---

bool isFiller(const Word& word) {
    return LearningClassifier::knownFillers().contains(platform::text::lowercased(word.text));
}

// Short function words that a correction may add, drop or move, folded.
bool isFunctionWord(const std::u32string& word) {
    static const auto* kWords = new std::unordered_set<std::u32string>{
        // Czech prepositions, conjunctions and particles
        U"a", U"i", U"o", U"u", U"v", U"ve", U"k", U"ke", U"s", U"z", U"ze", U"na", U"do", U"po", U"pro", U"pri",
        U"od", U"za", U"aby", U"by", U"bych", U"bys", U"bychom", U"byste", U"tak", U"pak", U"ale", U"taky",
        U"take", U"uz", U"jen", U"jenom", U"tedy", U"teda", U"jo", U"ted", U"tady", U"tam",
        // pronouns and the forms of «být» that a reworded sentence brings or takes
        U"se", U"si", U"to", U"ten", U"ta", U"ty", U"tu", U"tom", U"tim", U"tech", U"ti", U"mu", U"mi", U"me",
        U"mne", U"te", U"ho", U"ji", U"jim", U"je", U"nam", U"vam", U"nas", U"vas", U"ja", U"on", U"ona",
        U"ono", U"my", U"vy", U"oni", U"ony", U"jsem", U"jsi", U"jsme", U"jste", U"tohle", U"tenhle",
        // the words that join a clause a reworded sentence makes
        U"jestli", U"zda", U"ktery", U"ktera", U"ktere", U"kteri", U"kterou", U"kterem", U"ktereho", U"kteremu",
        U"kterych", U"kterym", U"kterymi",
        // English, with its hesitations
        U"the", U"an", U"of", U"and", U"that", U"it", U"is", U"be", U"so", U"um", U"uh", U"er", U"erm", U"uhm",
        U"hmm",
    };
    return kWords->contains(word);
}

// The function words whose exchange for another changes what is said: prepositions and personal
// pronouns, by group (a recogniser's «z» for «s», «ve» for «v» is no change).
std::optional<int> contrastGroup(const std::u32string& word) {
    static const auto* kGroups = new std::unordered_map<std::u32string, int>{
        {U"s", 1},    {U"se", 1},  {U"z", 1},   {U"ze", 1},  {U"v", 2},   {U"ve", 2},  {U"k", 3},   {U"ke", 3},
        {U"o", 4},    {U"u", 5},   {U"na", 6},  {U"do", 7},  {U"po", 8},  {U"pro", 9}, {U"pri", 10}, {U"od", 11},
        {U"za", 12},  {U"bez", 13}, {U"pred", 14}, {U"nad", 15}, {U"pod", 16}, {U"mezi", 17}, {U"proti", 18},
        {U"mi", 20}, {U"me", 20}, {U"mne", 20}, {U"ti", 21}, {U"te", 21}, {U"mu", 22}, {U"ho", 22},
        {U"ji", 23},  {U"nam", 24}, {U"nas", 24}, {U"vam", 25}, {U"vas", 25}, {U"jim", 26}, {U"ja", 27},
        {U"on", 28},  {U"ona", 29}, {U"my", 30}, {U"vy", 31}, {U"oni", 32}, {U"ony", 32},
    };
    if (auto it = kGroups->find(word); it != kGroups->end()) return it->second;
    return std::nullopt;
}

// Words of the text said twice in a row (a word or a phrase of up to four, fillers between the
// copies aside: «let's, uh, let's»): the index of the other copy, for each word of a copy.
std::vector<std::optional<std::size_t>> twinsOf(const Words& words, const std::function<bool(const Word&)>& isFiller) {
    std::vector<std::size_t> said;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!isFiller(words[i])) said.push_back(i);
    }
    std::vector<std::optional<std::size_t>> twin(words.size());
    for (std::size_t n = 1; n <= 4; ++n) {
        for (std::size_t s = 0; s + 2 * n <= said.size(); ++s) {
            bool same = true;
            for (std::size_t k = 0; k < n && same; ++k) same = words[said[s + k]].folded == words[said[s + n + k]].folded;
            if (!same) continue;
            for (std::size_t k = 0; k < n; ++k) {
                if (!twin[said[s + k]]) twin[said[s + k]] = said[s + n + k];
                if (!twin[said[s + n + k]]) twin[said[s + n + k]] = said[s + k];
            }
        }
    }
    return twin;
}

// --- Counterparts ---

// How closely a word of the answer stands for a word of the dictation; 0 for not at all.
enum Closeness : std::uint8_t {
    kApart = 0,
    kPrefix = 1,     // the same first four letters: a slip or a changed ending of a word no list knows
    kNear = 2,       // a letter apart, or a spoken form two letters from its written one
    kInflected = 3,  // the same stem under another ending, or the same base form
    kWritten = 4,    // a spoken form written out, or the same number
    kSame = 5,
};

// The stems a folded word may have under the Czech endings of nouns, adjectives and verbs, the
// word itself among them; a fleeting «e» gives one more (Marek, Marku; pátek, pátku; Pavel, Pavle).
std::vector<std::u32string> stemsOf(const std::u32string& word) {
    static constexpr std::u32string_view kEndings[] = {
        U"a",   U"e",   U"i",   U"o",   U"u",   U"y",   U"ou",  U"em",  U"ech", U"ich", U"ach", U"am",
        U"ami", U"emi", U"imi", U"ymi", U"um",  U"ovi", U"ove", U"ova", U"ovo", U"ych", U"ym",  U"eho",
        U"emu", U"iho", U"imu", U"im",  U"es",  U"eme", U"ete", U"is",  U"ime", U"ite", U"as",  U"ame",
        U"ate", U"aji", U"eji", U"l",   U"la",  U"lo",  U"li",  U"ly",  U"t",   U"at",  U"it",  U"et"};
    std::vector<std::u32string> stems{word};
    if (!std::all_of(word.begin(), word.end(), [](char32_t c) { return platform::text::isLetterScalar(c) || c == U'-'; })) {
        return stems;
    }
    for (std::u32string_view ending : kEndings) {
        if (word.size() >= ending.size() + 3 && endsWith(word, ending)) {
            stems.emplace_back(word.substr(0, word.size() - ending.size()));
        }
    }
    const std::size_t count = stems.size();
    for (std::size_t k = 0; k < count; ++k) {
        const std::u32string& stem = stems[k];
        if (stem.size() < 4 || stem[stem.size() - 2] != U'e' ||
            (stem.back() != U'k' && stem.back() != U'c' && stem.back() != U'l')) {
            continue;
        }
        static constexpr std::u32string_view kVowels = U"aeiouy";
        if (kVowels.find(stem[stem.size() - 3]) != std::u32string_view::npos) continue;
        stems.push_back(stem.substr(0, stem.size() - 2) + stem.back());
    }
    std::sort(stems.begin(), stems.end());
    stems.erase(std::unique(stems.begin(), stems.end()), stems.end());
    return stems;
}

// What a word can be matched by: its folded forms (a spoken word's written ones too), their
// stems, and the number it names.
struct Forms {
    std::vector<std::u32string> written;  // spoken forms written out
    std::vector<std::u32string> stems;
    std::vector<std::u32string> unprefixed;  // the stems without a verb's prefix (nakoupit: koup)
    std::optional<long> number;              // said in words or written in digits
    std::optional<int> cardinal;             // said in words
    std::optional<int> ordinal;
    std::optional<int> day;
};

void sortUnique(std::vector<std::u32string>& values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

// The stems of a word that a verb's prefix begins, without it: a correction may make «koupit»
// «nakoupit» or «čekat» «očekávat».
std::vector<std::u32string> unprefixedStemsOf(const std::u32string& word) {
    static constexpr std::u32string_view kPrefixes[] = {U"na", U"po", U"za", U"o",  U"u",   U"vy",  U"s",   U"z",  U"do",
                                                        U"od", U"pre", U"pri", U"roz", U"ob", U"pod", U"nad", U"v"};
    std::vector<std::u32string> found;
    for (std::u32string_view prefix : kPrefixes) {
        if (word.size() < prefix.size() + 4 || !startsWith(word, prefix)) continue;
        for (std::u32string& stem : stemsOf(word.substr(prefix.size()))) {
            if (stem.size() >= 4) found.push_back(std::move(stem));
        }
    }
    sortUnique(found);
    return found;
}

Forms formsFor(const std::u32string& folded, bool spoken) {
    Forms forms;
    if (spoken) forms.written = writtenForms(folded);
    forms.stems = stemsOf(folded);
    for (const std::u32string& written : forms.written) {
        for (std::u32string& stem : stemsOf(written)) forms.stems.push_back(std::move(stem));
    }
    sortUnique(forms.stems);
    forms.unprefixed = unprefixedStemsOf(folded);
    // The word read as it stands, else as one of its written forms («osum» as «osm»).
    auto read = [&](std::optional<int> (*reading)(const std::u32string&)) {
        if (const std::optional<int> value = reading(folded)) return value;
        for (const std::u32string& written : forms.written) {
            if (const std::optional<int> value = reading(written)) return value;
        }
        return std::optional<int>();
    };
    forms.cardinal = read(spokenNumber);
    forms.ordinal = read(ordinal);
    forms.day = read(dayWord);
    if (allDigits(folded) && folded.size() <= 9) {
        forms.number = std::stol(platform::text::fromScalars(folded));
    } else if (forms.cardinal) {
        forms.number = *forms.cardinal;
    }
    return forms;
}

const Forms& formsOf(const Word& word, bool spoken) {
    std::shared_ptr<const Forms>& cached = spoken ? word.saidForms : word.writtenForms;
    if (!cached) cached = std::make_shared<const Forms>(formsFor(word.folded, spoken));
    return *cached;
}

// What a text names by one of its readings, in order of value.
std::vector<int> named(const Words& words, std::optional<int> Forms::*reading, bool spoken) {
    std::vector<int> values;
    for (const Word& word : words) {
        if (const std::optional<int> value = formsOf(word, spoken).*reading) values.push_back(*value);
    }
    std::sort(values.begin(), values.end());
    return values;
}

// The rewrite names all the text still names and nothing the text never named: what a
// self-correction took back may stay beside its correction.
bool namesTheSame(const Words& standing, const Words& rewrite, const Words& said, std::optional<int> Forms::*reading) {
    const std::vector<int> kept = named(standing, reading, true);
    const std::vector<int> written = named(rewrite, reading, false);
    const std::vector<int> all = named(said, reading, true);
    return std::includes(written.begin(), written.end(), kept.begin(), kept.end()) &&
           std::includes(all.begin(), all.end(), written.begin(), written.end());
}

// The days the text still names come in the answer in the same order: «z pondělí na středu»
// turned round is another request.
bool keepsTheOrderOfDays(const Words& standing, const Words& rewrite) {
    std::vector<int> said;
    for (const Word& word : standing) {
        if (const std::optional<int> day = formsOf(word, true).day) said.push_back(*day);
    }
    std::size_t next = 0;
    for (const Word& word : rewrite) {
        const std::optional<int> day = formsOf(word, false).day;
        if (day && next < said.size() && *day == said[next]) ++next;
    }
    return next == said.size();
}

bool shareAny(const std::vector<std::u32string>& a, const std::vector<std::u32string>& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] == b[j]) return true;
        a[i] < b[j] ? ++i : ++j;
    }
    return false;
}

// The closeness of a dictation word and an answer word by their forms alone.
Closeness strongCloseness(const Word& said, const Forms& saidForms, const Word& written, const Forms& writtenForms) {
    if (said.folded == written.folded) return kSame;
    if (saidForms.number && writtenForms.number) return *saidForms.number == *writtenForms.number ? kWritten : kApart;
    if (std::find(saidForms.written.begin(), saidForms.written.end(), written.folded) != saidForms.written.end()) {
        return kWritten;
    }
    if (saidForms.day && writtenForms.day) return *saidForms.day == *writtenForms.day ? kWritten : kApart;
    if (shareAny(saidForms.stems, writtenForms.stems)) return kInflected;
    return shareAny(saidForms.stems, writtenForms.unprefixed) || shareAny(saidForms.unprefixed, writtenForms.stems)
               ? kNear
               : kApart;
}

// The closeness of a slip or an unknown word of the dictation to an answer word.
Closeness looseCloseness(const std::u32string& said, const std::u32string& written) {
    if (said.size() >= 4 && written.size() >= 4 && (oneEditApart(said, written) || twoEditsApart(written, said))) {
        return kNear;
    }
    if (said.size() >= 4 && written.size() >= 4 && said.substr(0, 4) == written.substr(0, 4)) return kPrefix;
    return kApart;
}

// The base forms the Czech word list gives, folded.
std::vector<std::u32string> baseFormsOf(const Word& word) {
    std::vector<std::u32string> forms;
    for (const std::string& stem : CzechWordList::stems(word.text)) {
        forms.push_back(platform::text::scalars(platform::text::foldedCzech(stem)));
    }
    std::sort(forms.begin(), forms.end());
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    return forms;
}

// A word no list knows as ordinary Czech: a recogniser's slip, a name, a term.
bool mayBeSlip(const Word& word) {
    if (word.folded.size() < 4) return false;
    const std::optional<bool> ordinary = CzechWordList::isOrdinaryWord(word.text);
    return !ordinary || !*ordinary;
}

// The words of both texts, aligned: for each word the index of its counterpart on the other side
// and how close they are.
struct Alignment {
    std::vector<std::optional<std::size_t>> ofFrom;
    std::vector<std::optional<std::size_t>> ofTo;
    std::vector<Closeness> closenessOfTo;

    bool pairedFrom(std::size_t i) const { return ofFrom[i].has_value(); }
    bool pairedTo(std::size_t j) const { return ofTo[j].has_value(); }
};

// Above this many left-over words the word list is not asked: such an answer is far from the text.
constexpr std::size_t kBaseFormBudget = 200;

Alignment align(const Words& from, const Words& to) {
    const std::size_t n = from.size();
    const std::size_t m = to.size();
    Alignment alignment{std::vector<std::optional<std::size_t>>(n), std::vector<std::optional<std::size_t>>(m),
                        std::vector<Closeness>(m, kApart)};
    if (n == 0 || m == 0) return alignment;

    std::vector<const Forms*> saidForms(n);
    std::vector<const Forms*> writtenForms(m);
    for (std::size_t i = 0; i < n; ++i) saidForms[i] = &formsOf(from[i], true);
    for (std::size_t j = 0; j < m; ++j) writtenForms[j] = &formsOf(to[j], false);

    // The closeness of every pair, found through the forms each answer word can be matched by.
    std::vector<std::uint8_t> close(n * m, kApart);
    std::unordered_map<std::u32string, std::vector<std::size_t>> byWord;
    std::unordered_map<std::u32string, std::vector<std::size_t>> byStem;
    std::unordered_map<std::u32string, std::vector<std::size_t>> byUnprefixed;
    std::unordered_map<long, std::vector<std::size_t>> byNumber;
    std::unordered_map<int, std::vector<std::size_t>> byDay;
    for (std::size_t j = 0; j < m; ++j) {
        byWord[to[j].folded].push_back(j);
        for (const std::u32string& stem : writtenForms[j]->stems) byStem[stem].push_back(j);
        for (const std::u32string& stem : writtenForms[j]->unprefixed) byUnprefixed[stem].push_back(j);
        if (writtenForms[j]->number) byNumber[*writtenForms[j]->number].push_back(j);
        if (writtenForms[j]->day) byDay[*writtenForms[j]->day].push_back(j);
    }
    auto raise = [&](std::size_t i, std::size_t j, Closeness value) {
        std::uint8_t& cell = close[i * m + j];
        cell = std::max<std::uint8_t>(cell, value);
    };
    for (std::size_t i = 0; i < n; ++i) {
        const Forms& forms = *saidForms[i];
        // Two numbers or two days of another value share no stem worth the name.
        auto comparable = [&](std::size_t j) {
            return !(forms.number && writtenForms[j]->number) && !(forms.day && writtenForms[j]->day);
        };
        for (const std::u32string& stem : forms.stems) {
            if (auto it = byStem.find(stem); it != byStem.end()) {
                for (std::size_t j : it->second) {
                    if (comparable(j)) raise(i, j, kInflected);
                }
            }
            if (auto it = byUnprefixed.find(stem); it != byUnprefixed.end()) {
                for (std::size_t j : it->second) {
                    if (comparable(j)) raise(i, j, kNear);
                }
            }
        }
        for (const std::u32string& stem : forms.unprefixed) {
            if (auto it = byStem.find(stem); it != byStem.end()) {
                for (std::size_t j : it->second) {
                    if (comparable(j)) raise(i, j, kNear);
                }
            }
        }
        if (forms.day) {
            if (auto it = byDay.find(*forms.day); it != byDay.end()) {
                for (std::size_t j : it->second) raise(i, j, kWritten);
            }
        }
        for (const std::u32string& written : forms.written) {
            if (auto it = byWord.find(written); it != byWord.end()) {
                for (std::size_t j : it->second) raise(i, j, kWritten);
            }
        }
        if (forms.number) {
            if (auto it = byNumber.find(*forms.number); it != byNumber.end()) {
                for (std::size_t j : it->second) raise(i, j, kWritten);
            }
        }
        if (auto it = byWord.find(from[i].folded); it != byWord.end()) {
            for (std::size_t j : it->second) raise(i, j, kSame);
        }
        // A word no answer word stands for may be a slip the answer fixed.
        const bool unmatched = std::all_of(close.begin() + static_cast<std::ptrdiff_t>(i * m),
                                           close.begin() + static_cast<std::ptrdiff_t>((i + 1) * m),
                                           [](std::uint8_t c) { return c == kApart; });
        if (unmatched && mayBeSlip(from[i])) {
            for (std::size_t j = 0; j < m; ++j) raise(i, j, looseCloseness(from[i].folded, to[j].folded));
        }
    }

    // The closest alignment in order: the pairs' closeness summed, at its most.
    std::vector<std::uint32_t> best((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return best[i * (m + 1) + j]; };
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            std::uint32_t value = std::max(at(i - 1, j), at(i, j - 1));
            const std::uint8_t c = close[(i - 1) * m + (j - 1)];
            if (c != kApart) value = std::max(value, at(i - 1, j - 1) + c);
            at(i, j) = value;
        }
    }
    auto pair = [&](std::size_t i, std::size_t j, Closeness c) {
        alignment.ofFrom[i] = j;
        alignment.ofTo[j] = i;
        alignment.closenessOfTo[j] = c;
    };
    for (std::size_t i = n, j = m; i > 0 && j > 0;) {
        const std::uint8_t c = close[(i - 1) * m + (j - 1)];
        if (c != kApart && at(i, j) == at(i - 1, j - 1) + c) {
            pair(i - 1, j - 1, static_cast<Closeness>(c));
            --i;
            --j;
        } else if (at(i, j) == at(i - 1, j)) {
            --i;
        } else {
            --j;
        }
    }

    // The words left over on both sides: a moved word, or one the word list declines.
    std::vector<std::size_t> leftFrom;
    std::vector<std::size_t> leftTo;
    for (std::size_t i = 0; i < n; ++i) {
        if (!alignment.ofFrom[i]) leftFrom.push_back(i);
    }
    for (std::size_t j = 0; j < m; ++j) {
        if (!alignment.ofTo[j]) leftTo.push_back(j);
    }
    if (leftFrom.empty() || leftTo.empty()) return alignment;
    struct Candidate {
        std::size_t i;
        std::size_t j;
        Closeness closeness;
    };
    std::vector<Candidate> candidates;
    const bool askList = leftFrom.size() <= kBaseFormBudget && leftTo.size() <= kBaseFormBudget;
    std::vector<std::vector<std::u32string>> baseTo(askList ? leftTo.size() : 0);
    for (std::size_t b = 0; b < baseTo.size(); ++b) baseTo[b] = baseFormsOf(to[leftTo[b]]);
    for (std::size_t i : leftFrom) {
        const std::vector<std::u32string> baseFrom = askList ? baseFormsOf(from[i]) : std::vector<std::u32string>();
        for (std::size_t b = 0; b < leftTo.size(); ++b) {
            const std::size_t j = leftTo[b];
            auto c = static_cast<Closeness>(close[i * m + j]);
            if (c < kInflected && askList && !(saidForms[i]->number && writtenForms[j]->number) &&
                shareAny(baseFrom, baseTo[b])) {
                c = kInflected;
            }
            if (c != kApart) candidates.push_back({i, j, c});
        }
    }
    // The closest first, then the nearest in place.
    auto distance = [&](const Candidate& c) {
        const double a = static_cast<double>(c.i) / static_cast<double>(n);
        const double b = static_cast<double>(c.j) / static_cast<double>(m);
        return a > b ? a - b : b - a;
    };
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
        if (a.closeness != b.closeness) return a.closeness > b.closeness;
        return distance(a) < distance(b);
    });
    for (const Candidate& c : candidates) {
        if (!alignment.ofFrom[c.i] && !alignment.ofTo[c.j]) pair(c.i, c.j, c.closeness);
    }
    return alignment;
}

// Whether an answer word stands for a dictation word: used where a word is looked for anywhere.
Closeness closeness(const Word& said, const Word& written) {
    const Closeness strong = strongCloseness(said, formsOf(said, true), written, formsOf(written, false));
    if (strong != kApart) return strong;
    return mayBeSlip(said) ? looseCloseness(said.folded, written.folded) : kApart;
}

bool hasCounterpart(const Word& said, const Words& in) {
    return std::any_of(in.begin(), in.end(), [&](const Word& written) { return closeness(said, written) != kApart; });
}

// --- Self-corrections ---

// The words a spoken correction replaces are about as many as those that replace them.
constexpr std::size_t kCorrectionReach = 4;

// What a spoken self-correction lets go: the words just before its cue (as many as follow the
// cue in its sentence, up to kCorrectionReach) and the cue itself. What follows a cue is the
// correction: a rewrite that drops it keeps what the speaker took back.
struct Corrections {
    std::vector<bool> retracted;  // may be missing from the rewrite
    std::vector<bool> cue;
    bool correctionLost = false;
};

Corrections correctionsOf(std::string_view text, const Words& from, const Words& to) {
    Corrections found{std::vector<bool>(from.size(), false), std::vector<bool>(from.size(), false)};
    // The fast polish's Czech cues, and the English ones of a dictation in English.
    static const std::string kCues = std::string(FastPolishEngine::selfCorrectionCuePattern) + "|(?i)\\b(?:i mean|or rather)\\b";
    const auto cuePattern = RegexCache::shared().regex(kCues);
    if (!cuePattern || from.empty()) return found;
    const std::u16string utf16 = platform::toUtf16(text);
    for (const platform::RegexMatch& match : cuePattern->matches(std::u16string_view(utf16))) {
        const platform::Utf16Range range = match.range();
        std::optional<std::size_t> firstCue;
        std::size_t lastCue = 0;
        for (std::size_t i = 0; i < from.size(); ++i) {
            if (from[i].utf16Start >= range.location && from[i].utf16Start < range.end()) {
                if (!firstCue) firstCue = i;
                lastCue = i;
            }
        }
        if (!firstCue) continue;
        for (std::size_t i = *firstCue; i <= lastCue; ++i) found.cue[i] = true;
        const std::size_t sentence = from[*firstCue].sentence;
        // A cue that opens its sentence takes nothing back («Vlastně, můžeš mi…»).
        if (*firstCue == 0 || from[*firstCue - 1].sentence != sentence) continue;
        std::size_t after = 0;
        bool kept = true;
        for (std::size_t i = lastCue + 1; i < from.size() && from[i].sentence == sentence && after < kCorrectionReach;
             ++i) {
            ++after;
            // What the correction says must stay; its small words may be reworded.
            if (!isFiller(from[i]) && !isFunctionWord(from[i].folded)) kept = kept && hasCounterpart(from[i], to);
        }
        if (!kept) found.correctionLost = true;
        if (!kept || after == 0) continue;
        for (std::size_t i = *firstCue; i-- > 0 && after > 0 && from[i].sentence == sentence; --after) {
            found.retracted[i] = true;
        }
    }
    return found;
}

// --- Negation ---

// The same word, a fixed slip of it, or the same stem with another ending, as negation compares
// them: by the first four letters or a letter apart.
bool looselyAlike(std::u32string_view a, std::u32string_view b) {
    if (a == b) return true;
    if (a.size() >= 4 && b.size() >= 4 && a.substr(0, 4) == b.substr(0, 4)) return true;
    return a.size() >= 3 && b.size() >= 3 && oneEditApart(a, b);
}

// --- Negation ---

// The positive form of a word negated with «ne», if it is one; short stems must match whole.
std::optional<std::u32string> positiveOf(const std::u32string& word) {
    if (word == U"neni") return U"je";
    if (word.size() < 4 || word.substr(0, 2) != U"ne") return std::nullopt;
    return word.substr(2);
}

bool holdsStem(const std::u32string& stem, const Words& in) {
    if (stem.size() >= 4) {
        return std::any_of(in.begin(), in.end(), [&](const Word& word) { return looselyAlike(stem, word.folded); });
    }
    return std::any_of(in.begin(), in.end(), [&](const Word& word) { return word.folded == stem; });
}

// Whether the text negates the stem too. Stems are compared, not whole words: «nepřines» and
// «nepřišel» share their first four letters but not their meaning.
bool holdsNegated(const std::u32string& stem, const Words& in) {
    return std::any_of(in.begin(), in.end(), [&](const Word& word) {
        const std::optional<std::u32string> other = positiveOf(word.folded);
        return other && looselyAlike(*other, stem);
    });
}

// A word negated in one text whose positive form stands in the other, which lacks the negation.
bool negates(const Words& negated, const Words& positive) {
    for (const Word& word : negated) {
        const std::optional<std::u32string> stem = positiveOf(word.folded);
        if (stem && holdsStem(*stem, positive) && !holdsNegated(*stem, positive)) return true;
    }
    return false;
}

// Contractions written without their apostrophe, as a recogniser may give them («dont»).
constexpr std::array<std::u32string_view, 18> kBareContractions{
    U"dont", U"doesnt", U"didnt",   U"isnt",   U"arent", U"wasnt", U"werent", U"cant",   U"couldnt",
    U"wont", U"wouldnt", U"shouldnt", U"havent", U"hasnt", U"hadnt", U"mustnt", U"neednt", U"aint"};

bool isEnglishNegation(const Word& word) {
    return word.folded == U"not" || word.folded == U"never" || word.folded == U"cannot" || endsWith(word.folded, U"n't") ||
           endsWith(word.folded, U"n\u2019t") ||
           std::find(kBareContractions.begin(), kBareContractions.end(), word.folded) != kBareContractions.end();
}

std::size_t englishNegations(const Words& words) {
    return static_cast<std::size_t>(std::count_if(words.begin(), words.end(), isEnglishNegation));
}

// --- Names ---

// A capitalised word inside a sentence, or one opening a sentence that is no ordinary Czech word
// (when the word list can tell), no filler («Ehm, takže…»), no function word («So, …») and no
// spoken form («Vokno»).
bool isName(const Word& word) {
    if (!word.capitalised) return false;
    if (!std::any_of(word.folded.begin(), word.folded.end(), platform::text::isLetterScalar)) return false;
    if (!word.startsSentence) return true;
    if (isFiller(word) || isFunctionWord(word.folded)) return false;
    const std::optional<bool> ordinary = CzechWordList::isOrdinaryWord(word.text);
    return ordinary && !*ordinary && !isSpokenForm(word);
}

// A woman's name made a man's: «Jana» written without its «a» (Jan), «Janu» as «Jana» (him):
// another person, where a correction would only change the ending (Jana, Jano).
bool becomesMasculine(const std::u32string& said, const std::u32string& written) {
    static constexpr std::u32string_view kVowels = U"aeiouy";
    if (said.size() < 3 || written.size() < 2) return false;
    // Jana, Jan
    if (said.size() == written.size() + 1 && said.back() == U'a' && startsWith(said, written) &&
        kVowels.find(written.back()) == std::u32string_view::npos) {
        return true;
    }
    // Janu (her), Jana (him)
    return said.size() == written.size() && said.back() == U'u' && written.back() == U'a' &&
           said.substr(0, said.size() - 1) == written.substr(0, written.size() - 1);
}

// A name's counterpart begins with the same letter and is no other name of its own: a changed
// ending or a fixed slip keeps it, another name one letter away (Jana, Hana) does not, nor, where
// the sentence is kept whole, the other gender's (Jana, Jan; a summary may turn «kolegu Petra»
// into «kolega Petr»).
bool hasNameCounterpart(const Word& name, const Words& in, Reach reach) {
    return std::any_of(in.begin(), in.end(), [&](const Word& other) {
        return !other.folded.empty() && other.folded.front() == name.folded.front() && closeness(name, other) != kApart &&
               (reach == Reach::summary || !becomesMasculine(name.folded, other.folded));
    });
}

bool losesNames(const Words& from, const Words& to, Reach reach) {
    return std::any_of(from.begin(), from.end(),
                       [&](const Word& word) { return isName(word) && !hasNameCounterpart(word, to, reach); });
}

// --- The person of a verb ---

// The person of a present verb form's ending: 1 to 3 in the singular, 4 to 6 in the plural; and
// whether only a verb ends so (a noun may end in «u» or «e», none in «eš» or «ete»).
struct PersonEnding {
    std::u32string_view ending;
    int person;
    bool onlyVerbs;
};
constexpr PersonEnding kPersonEndings[] = {
    {U"eme", 4, true}, {U"ime", 4, true}, {U"ame", 4, true}, {U"ete", 5, true}, {U"ite", 5, true},
    {U"ate", 5, true}, {U"eji", 6, true}, {U"aji", 6, true}, {U"es", 2, true},  {U"is", 2, true},
    {U"as", 2, true},  {U"ou", 6, false}, {U"u", 1, false},  {U"am", 1, false}, {U"im", 1, false},
    {U"e", 3, false},  {U"a", 3, false},  {U"i", 3, false}};

// Two forms of one verb in another person («přijdu», «přijdeš»): who does it has changed. Both
// are a stem and a person's ending, the same stem, and one of the endings only a verb has.
bool changesThePerson(const std::u32string& said, const std::u32string& written) {
    for (const PersonEnding& a : kPersonEndings) {
        if (said.size() < a.ending.size() + 3 || !endsWith(said, a.ending)) continue;
        const std::u32string_view stem = std::u32string_view(said).substr(0, said.size() - a.ending.size());
        for (const PersonEnding& b : kPersonEndings) {
            if (a.person == b.person || !(a.onlyVerbs || b.onlyVerbs)) continue;
            if (written.size() == stem.size() + b.ending.size() && startsWith(written, stem) && endsWith(written, b.ending)) {
                return true;
            }
        }
    }
    return false;
}

// A question stays a question («mám je koupit?» is no «tak jsem je koupil»).
bool keepsTheQuestions(std::string_view source, std::string_view rewrite) {
    const auto questions = [](std::string_view text) { return std::count(text.begin(), text.end(), '?'); };
    return questions(rewrite) >= questions(source);
}

// --- The whole judgement ---

// Both texts read, aligned, and the words each may let go unpaired marked.
struct Reading {
    Words from;
    Words to;
    Corrections corrections;
    Alignment alignment;
    std::vector<bool> freeFrom;
    std::vector<bool> freeTo;
    bool endsWithMark = false;

    Reading(std::string_view source, std::string_view rewrite)
        : from(wordsOf(source)), to(wordsOf(rewrite)), corrections(correctionsOf(source, from, to)),
          alignment(align(from, to)), freeFrom(from.size(), false), freeTo(to.size(), false) {
        const auto twins = twinsOf(from, [](const Word& word) {
            return isFiller(word) || (isFunctionWord(word.folded) && word.folded.size() <= 3 && !word.capitalised);
        });
        for (std::size_t i = 0; i < from.size(); ++i) {
            freeFrom[i] = isFiller(from[i]) || corrections.cue[i] || corrections.retracted[i] ||
                          isFunctionWord(from[i].folded) || (twins[i] && alignment.pairedFrom(*twins[i]));
        }
        for (std::size_t j = 0; j < to.size(); ++j) freeTo[j] = to[j].listNumber || isFunctionWord(to[j].folded);
        const std::u32string scalars = platform::text::scalars(platform::text::trimmingWhitespaceAndNewlines(rewrite));
        std::u32string_view tail(scalars);
        while (!tail.empty() && isClosingScalar(tail.back())) tail.remove_suffix(1);
        endsWithMark = !tail.empty() && isSentenceMark(tail.back());
    }

    std::vector<std::size_t> notFree(const std::vector<bool>& free) const {
        std::vector<std::size_t> kept;
        for (std::size_t k = 0; k < free.size(); ++k) {
            if (!free[k]) kept.push_back(k);
        }
        return kept;
    }

    // The last word of the dictation that counts has its counterpart.
    bool keepsLastWord() const {
        const std::vector<std::size_t> said = notFree(freeFrom);
        return said.empty() || alignment.pairedFrom(said.back());
    }

    // The answer does not end inside a word: its last word, when no mark follows it, stands for a
    // whole word of the dictation.
    bool endsOnAWholeWord() const {
        if (to.empty() || endsWithMark) return true;
        const std::size_t last = to.size() - 1;
        if (!alignment.pairedTo(last)) return true;
        const Closeness c = alignment.closenessOfTo[last];
        if (c >= kWritten) return true;
        if (c == kInflected) return to[last].capitalised || CzechWordList::isOrdinaryWord(to[last].text) != false;
        return false;
    }

    // Nothing said is dropped: the edges kept, four in five of the words kept, each sentence at
    // least half kept, never two words in a row lost.
    // A summary may leave out the words that lead into its points («Na schůzce jsme probrali»),
    // never a fact after them: a list item, or two words in a row.
    bool keepsWhatWasSaid(Reach reach) const {
        const std::vector<std::size_t> said = notFree(freeFrom);
        if (said.empty()) return true;
        if (reach == Reach::summary) {
            bool started = false;
            bool lastLost = false;
            for (std::size_t i : said) {
                const bool kept = alignment.pairedFrom(i);
                started = started || kept;
                if (!started) continue;
                if (!kept && (lastLost || isListItem(i))) return false;
                lastLost = !kept;
            }
            return true;
        }
        if (!alignment.pairedFrom(said.front()) || !alignment.pairedFrom(said.back())) return false;
        std::size_t paired = 0;
        std::unordered_map<std::size_t, std::pair<std::size_t, std::size_t>> bySentence;  // kept, counted
        bool lastLost = false;
        for (std::size_t i : said) {
            const bool kept = alignment.pairedFrom(i);
            paired += kept;
            auto& sentence = bySentence[from[i].sentence];
            sentence.first += kept;
            ++sentence.second;
            if (!kept && (lastLost || isListItem(i))) return false;
            lastLost = !kept;
        }
        if (5 * paired < 4 * said.size()) return false;
        return std::all_of(bySentence.begin(), bySentence.end(),
                           [](const auto& entry) { return 2 * entry.second.first >= entry.second.second; });
    }

    // A word that stands alone as an item of a list («mrkev, celer, petržel a brambory»): a mark or
    // «a», «i», «nebo» before it and after it.
    bool isListItem(std::size_t i) const {
        static const std::unordered_set<std::u32string> kJoining{U"a", U"i", U"nebo", U"ani", U"ci"};
        if (i == 0 || from[i - 1].sentence != from[i].sentence) return false;
        const bool nextJoins = i + 1 < from.size() && from[i + 1].sentence == from[i].sentence &&
                               kJoining.contains(from[i + 1].folded);
        const bool before = from[i - 1].commaAfter || kJoining.contains(from[i - 1].folded);
        const bool after = from[i].markAfter || nextJoins;
        return before && after && (from[i - 1].commaAfter || from[i].commaAfter);
    }

    // Nothing unsaid is added: the answer's edges are words of the dictation, at most two of its
    // words (and at most one in ten) are new, never three in a row, and no sentence is mostly new.
    bool addsNothing() const {
        const std::vector<std::size_t> written = notFree(freeTo);
        if (written.empty()) return true;
        if (!alignment.pairedTo(written.front()) || !alignment.pairedTo(written.back())) return false;
        std::size_t added = 0;
        std::size_t run = 0;
        std::unordered_map<std::size_t, std::pair<std::size_t, std::size_t>> bySentence;  // kept, counted
        for (std::size_t j : written) {
            const bool kept = alignment.pairedTo(j);
            auto& sentence = bySentence[to[j].sentence];
            sentence.first += kept;
            ++sentence.second;
            if (kept) {
                run = 0;
                continue;
            }
            ++added;
            if (++run >= 3) return false;
        }
        if (added > 2 || 10 * added > written.size()) return false;
        return std::all_of(bySentence.begin(), bySentence.end(),
                           [](const auto& entry) { return 2 * entry.second.first >= entry.second.second; });
    }

    // The answer words that stand where an unpaired dictation word stood: between the answer's
    // counterparts of its nearest paired neighbours.
    std::pair<std::size_t, std::size_t> placeOf(std::size_t i) const {
        std::optional<std::size_t> before;
        std::optional<std::size_t> after;
        for (std::size_t k = i; k-- > 0;) {
            if (alignment.ofFrom[k]) {
                before = *alignment.ofFrom[k];
                break;
            }
        }
        for (std::size_t k = i + 1; k < from.size(); ++k) {
            if (alignment.ofFrom[k]) {
                after = *alignment.ofFrom[k];
                break;
            }
        }
        return {before ? *before + 1 : 0, after ? *after : to.size()};
    }

    // No word is exchanged for another between the same two paired words: a word that counts for
    // one that counts («žlutě» → «červeně»), or a preposition or pronoun for one of another group
    // («od Petra» → «pro Petra», «pošli mi» → «pošli mu»).
    bool exchangesNothing() const {
        for (std::size_t i = 0; i < from.size(); ++i) {
            if (alignment.pairedFrom(i) || corrections.cue[i] || corrections.retracted[i]) continue;
            const std::optional<int> group = contrastGroup(from[i].folded);
            if (!group && freeFrom[i]) continue;
            const auto [lo, hi] = placeOf(i);
            for (std::size_t j = lo; j < hi; ++j) {
                if (alignment.pairedTo(j)) continue;
                const std::optional<int> other = contrastGroup(to[j].folded);
                if (group && other && *other != *group) return false;
                if (!freeFrom[i] && !freeTo[j]) return false;
            }
        }
        return true;
    }

    // Every verb paired with another of its forms keeps its person.
    // Two names keep their order where words that count stand between them: «Martin dodělá
    // rozpočet a Lucie pošle nabídku» turned into «Lucie dodělá rozpočet, Martin pošle nabídku»
    // gives each the other's task.
    bool keepsTheRoles() const {
        std::vector<std::size_t> names;
        for (std::size_t i = 0; i < from.size(); ++i) {
            if (alignment.pairedFrom(i) && !corrections.retracted[i] && isName(from[i])) names.push_back(i);
        }
        for (std::size_t a = 0; a < names.size(); ++a) {
            for (std::size_t b = a + 1; b < names.size(); ++b) {
                const std::size_t i = names[a];
                const std::size_t k = names[b];
                if (*alignment.ofFrom[i] < *alignment.ofFrom[k]) continue;
                for (std::size_t between = i + 1; between < k; ++between) {
                    if (!freeFrom[between] && alignment.pairedFrom(between) && !isName(from[between])) return false;
                }
            }
        }
        return true;
    }

    bool keepsThePerson() const {
        for (std::size_t j = 0; j < to.size(); ++j) {
            if (alignment.pairedTo(j) && alignment.closenessOfTo[j] == kInflected &&
                changesThePerson(from[*alignment.ofTo[j]].folded, to[j].folded)) {
                return false;
            }
        }
        return true;
    }

    // What the text still says once its own corrections are taken back.
    Words standing() const {
        Words kept;
        for (std::size_t i = 0; i < from.size(); ++i) {
            if (!corrections.retracted[i] && !corrections.cue[i]) kept.push_back(from[i]);
        }
        return kept;
    }
};

}  // namespace

bool preservesMeaning(std::string_view from, std::string_view to, Reach reach) {
    const Reading reading(from, to);
    if (reading.corrections.correctionLost) return false;
    if (!reading.keepsWhatWasSaid(reach)) return false;
    if (!reading.endsOnAWholeWord() || !reading.addsNothing() || !reading.exchangesNothing() ||
        !reading.keepsThePerson() || !reading.keepsTheRoles() || !keepsTheQuestions(from, to)) {
        return false;
    }
    const Words standing = reading.standing();
    const Words& rewrite = reading.to;
    // A negation the answer keeps from words a correction took back is none it added.
    return !negates(rewrite, reading.from) && !negates(standing, rewrite) &&
           englishNegations(standing) == englishNegations(rewrite) && !losesNames(standing, rewrite, reach) &&
           namesTheSame(standing, rewrite, reading.from, &Forms::cardinal) &&
           namesTheSame(standing, rewrite, reading.from, &Forms::ordinal) &&
           namesTheSame(standing, rewrite, reading.from, &Forms::day) && keepsTheOrderOfDays(standing, rewrite);
}

bool keepsTheEnd(std::string_view from, std::string_view to) {
    const Reading reading(from, to);
    return reading.keepsLastWord() && reading.endsOnAWholeWord();
}

std::size_t wordsLetGo(std::string_view from, std::string_view to) {
    const Words source = wordsOf(from);
    const Words rewrite = wordsOf(to);
    const Corrections corrections = correctionsOf(from, source, rewrite);
    std::size_t count = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const bool takenBack = !corrections.correctionLost && (corrections.cue[i] || corrections.retracted[i]);
        const bool droppedFiller = isFiller(source[i]) && !hasCounterpart(source[i], rewrite);
        if (takenBack || droppedFiller) ++count;
    }
    return count;
}

namespace {

// The quotation marks that may wrap a whole answer: opening, closing.
constexpr std::array<std::pair<char32_t, char32_t>, 12> kQuotePairs{{
    {U'"', U'"'},
    {U'\'', U'\''},
    {U'\u201E', U'\u201C'},  // „ “
    {U'\u201E', U'\u201D'},  // „ ”
    {U'\u201C', U'\u201D'},  // “ ”
    {U'\u201D', U'\u201D'},  // ” ”
    {U'\u201A', U'\u2018'},  // ‚ ‘
    {U'\u2018', U'\u2019'},  // ‘ ’
    {U'\u00AB', U'\u00BB'},  // « »
    {U'\u00BB', U'\u00AB'},  // » «
    {U'\u2039', U'\u203A'},  // ‹ ›
    {U'\u203A', U'\u2039'},  // › ‹
}};

constexpr std::string_view kFence = "```";

// The inside of a code fence around the whole text, without a language name on the opening line.
std::optional<std::string> insideFence(const std::string& answer) {
    if (answer.size() < 2 * kFence.size() || !answer.starts_with(kFence) || !answer.ends_with(kFence)) {
        return std::nullopt;
    }
    std::string inner = answer.substr(kFence.size(), answer.size() - 2 * kFence.size());
    if (inner.find(kFence) != std::string::npos) return std::nullopt;
    const std::size_t lineEnd = inner.find('\n');
    if (lineEnd != std::string::npos) {
        const std::string_view tag = std::string_view(inner).substr(0, lineEnd);
        const bool isTag = std::all_of(tag.begin(), tag.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '_' || c == '\r';
        });
        if (isTag) inner.erase(0, lineEnd + 1);
    }
    return platform::text::trimmingWhitespaceAndNewlines(inner);
}

}  // namespace

std::string unwrapped(std::string_view answer, std::string_view text) {
    const std::string trimmed = platform::text::trimmingWhitespaceAndNewlines(answer);
    const std::string source = platform::text::trimmingWhitespaceAndNewlines(text);
    if (!source.starts_with(kFence)) {
        if (std::optional<std::string> inner = insideFence(trimmed)) return *inner;
    }
    const std::u32string outer = platform::text::scalars(trimmed);
    // A full stop the dictation's tidying put after its closing quote leaves it quoted.
    std::u32string own = platform::text::scalars(source);
    while (own.size() > 2 && isSentenceMark(own.back()) && isClosingScalar(own[own.size() - 2])) own.pop_back();
    if (outer.size() < 2) return std::string(answer);
    for (const auto& [open, close] : kQuotePairs) {
        if (outer.front() != open || outer.back() != close) continue;
        if (own.size() >= 2 && own.front() == open && own.back() == close) continue;
        const std::u32string_view inner = std::u32string_view(outer).substr(1, outer.size() - 2);
        if (inner.find(open) != std::u32string_view::npos || inner.find(close) != std::u32string_view::npos) continue;
        return platform::text::trimmingWhitespaceAndNewlines(platform::text::fromScalars(inner));
    }
    return std::string(answer);
}

}  // namespace velmar::MeaningFidelity
