/*
 * Turns Japanese text into a phoneme string. Text is prepared into plain stretches, which the
 * tokenizer segments, and spelled numbers, which become one word each; both kinds end up in a
 * single list of words with hiragana readings. That list is regrouped against a caller-supplied
 * dictionary, each group is read kana by kana with its neighbours in view, and the resulting
 * tokens carry a flag for a space after them. A last pass joins the tokens, collapses spaces and
 * closes gaps around glottal stops. The lookup tables are function-local statics, built on first
 * use and only read afterwards.
 */
#include "engine/tts-frontend/japanese_kana_phonemes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "engine/tts-frontend/japanese_text_preparation.h"
#include "platform/text/text.h"

namespace coravox::JapaneseCutlet {

// A named namespace: the text-preparation file reopens JapaneseCutlet, and in a unity batch
// their file-local helpers would otherwise meet.
namespace kana_detail {

using StringSet = std::unordered_set<std::string>;

// っ is left out because kanaPhoneme gives it a sound of its own. ゎ is left out too, so it never
// merges with the kana before it and is read from its own table row.
const StringSet& smallKana() {
    static const StringSet set{"ゃ", "ゅ", "ょ", "ぁ", "ぃ", "ぅ", "ぇ", "ぉ"};
    return set;
}

bool isIterationMark(std::string_view c) {
    static const StringSet set{"〃", "々", "ゝ", "ゞ", "ヽ", "ヾ"};
    return set.count(std::string(c)) != 0;
}

// Maps a kana to its voiced partner for the marks ゞ and ヾ. The two strings are matched by index,
// so they must keep the same length and order. A kana that is already voiced is not a key, so such
// a mark after が finds nothing and stays silent.
const std::unordered_map<std::string, std::string>& voicedKana() {
    static const std::unordered_map<std::string, std::string> map = [] {
        const std::u32string plain = U"かきくけこさしすせそたちつてとはひふへほ";
        const std::u32string voiced = U"がぎぐげござじずぜぞだぢづでどばびぶべぼ";
        std::unordered_map<std::string, std::string> m;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            m.emplace(platform::text::fromScalars(plain.substr(i, 1)),
                      platform::text::fromScalars(voiced.substr(i, 1)));
        }
        return m;
    }();
    return map;
}

// Kana whose vowel is o.
const StringSet& oRowKana() {
    // Used both to join a volitional う and to lengthen vowels in spelled numbers, so a change here
    // affects both.
    static const StringSet set{"お", "こ", "ご", "そ", "ぞ", "と", "ど", "の", "ほ", "ぼ", "ぽ", "も", "よ", "ろ", "を", "ょ", "ぉ"};
    return set;
}

// Japanese quotes need a test on the written form: 「 is voiced as “, which openingPhonemes does
// not hold, while （ becomes "(" and is caught there.
const StringSet& openingSurfaces() {
    static const StringSet set{"「", "『", "«"};
    return set;
}
const StringSet& openingPhonemes() {
    static const StringSet set{"(", "["};
    return set;
}
const StringSet& closingSurfaces() {
    static const StringSet set{"」", "』", "»"};
    return set;
}
const StringSet& closingPhonemes() {
    static const StringSet set{"]", ")", ".", ",", "?", "!", ":"};
    return set;
}

// Characters after which a space before a glottal stop is kept.
const StringSet& spacingPunctuation() {
    static const StringSet set{"!", "\"", ",", ".", ":", ";", "?", "»", "—", "…", "”"};
    return set;
}

// Null means the key has no row, which differs from a row with an empty value, such as the
// combining voicing marks. wordPhonemes relies on this: a symbol without a row is passed through,
// one with an empty row vanishes. The pointer stays valid because the table is static and never
// modified.
const std::string* entryOf(std::string_view key) {
    const auto& table = kanaPhonemes();
    const auto it = table.find(std::string(key));
    return it == table.end() ? nullptr : &it->second;
}

std::string entryOrEmpty(std::string_view key) {
    const std::string* entry = entryOf(key);
    return entry ? *entry : std::string();
}

// CR LF is tested apart because Unicode segmentation treats the two bytes as one character, which
// the one-byte test would reject.
bool isAsciiCharacter(std::string_view character) {
    if (character == "\r\n") return true;
    return character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80;
}

// The dictionary key length bounds how many words one group can span.
std::size_t longestKey(const StringSet& words) {
    // Lengths are in bytes, the same unit buildTokens compares against. An empty dictionary gives
    // 0, so there the search stops at the first written character and each word stays alone.
    std::size_t longest = 0;
    for (const auto& w : words) longest = std::max(longest, w.size());
    return longest;
}

}  // namespace kana_detail

// Kana keys are single kana or pairs, since kanaPhoneme never joins more than two. っ, ん and ー have
// no row because their sound is decided in code. ヷ to ヺ appear as katakana because toHiragana
// leaves them unshifted.
const std::unordered_map<std::string, std::string>& kanaPhonemes() {
    static const std::unordered_map<std::string, std::string> table = [] {
        // clang-format off
        static const std::pair<const char*, const char*> rows[] = {
            // single kana
            {"ぁ", "a"}, {"あ", "a"}, {"ぃ", "i"}, {"い", "i"}, {"ぅ", "ɯ"}, {"う", "ɯ"},
            {"ぇ", "e"}, {"え", "e"}, {"ぉ", "o"}, {"お", "o"}, {"か", "ka"}, {"が", "ɡa"},
            {"き", "kʲi"}, {"ぎ", "ɡʲi"}, {"く", "kɯ"}, {"ぐ", "ɡɯ"}, {"け", "ke"}, {"げ", "ɡe"},
            {"こ", "ko"}, {"ご", "ɡo"}, {"さ", "sa"}, {"ざ", "ʣa"}, {"し", "ɕi"}, {"じ", "ʥi"},
            {"す", "sɨ"}, {"ず", "zɨ"}, {"せ", "se"}, {"ぜ", "ʣe"}, {"そ", "so"}, {"ぞ", "ʣo"},
            {"た", "ta"}, {"だ", "da"}, {"ち", "ʨi"}, {"ぢ", "ʥi"}, {"つ", "ʦɨ"}, {"づ", "zɨ"},
            {"て", "te"}, {"で", "de"}, {"と", "to"}, {"ど", "do"}, {"な", "na"}, {"に", "ɲi"},
            {"ぬ", "nɯ"}, {"ね", "ne"}, {"の", "no"}, {"は", "ha"}, {"ば", "ba"}, {"ぱ", "pa"},
            {"ひ", "çi"}, {"び", "bʲi"}, {"ぴ", "pʲi"}, {"ふ", "ɸɯ"}, {"ぶ", "bɯ"}, {"ぷ", "pɯ"},
            {"へ", "he"}, {"べ", "be"}, {"ぺ", "pe"}, {"ほ", "ho"}, {"ぼ", "bo"}, {"ぽ", "po"},
            {"ま", "ma"}, {"み", "mʲi"}, {"む", "mɯ"}, {"め", "me"}, {"も", "mo"}, {"ゃ", "ja"},
            {"や", "ja"}, {"ゅ", "jɯ"}, {"ゆ", "jɯ"}, {"ょ", "jo"}, {"よ", "jo"}, {"ら", "ɾa"},
            {"り", "ɾʲi"}, {"る", "ɾɯ"}, {"れ", "ɾe"}, {"ろ", "ɾo"}, {"ゎ", "βa"}, {"わ", "βa"},
            {"ゐ", "i"}, {"ゑ", "e"}, {"を", "o"}, {"ゔ", "vɯ"}, {"ゕ", "ka"}, {"ゖ", "ke"},
            {"ヷ", "va"}, {"ヸ", "vʲi"}, {"ヹ", "ve"}, {"ヺ", "vo"},
            // kana pairs, spoken at their second kana
            {"いぇ", "je"}, {"うぃ", "βi"}, {"うぇ", "βe"}, {"うぉ", "βo"}, {"きぇ", "kʲe"},
            {"きゃ", "kʲa"}, {"きゅ", "kʲɨ"}, {"きょ", "kʲo"}, {"ぎゃ", "ɡʲa"}, {"ぎゅ", "ɡʲɨ"},
            {"ぎょ", "ɡʲo"}, {"くぁ", "kᵝa"}, {"くぃ", "kᵝi"}, {"くぇ", "kᵝe"}, {"くぉ", "kᵝo"},
            {"ぐぁ", "ɡᵝa"}, {"ぐぃ", "ɡᵝi"}, {"ぐぇ", "ɡᵝe"}, {"ぐぉ", "ɡᵝo"}, {"しぇ", "ɕe"},
            {"しゃ", "ɕa"}, {"しゅ", "ɕɨ"}, {"しょ", "ɕo"}, {"じぇ", "ʥe"}, {"じゃ", "ʥa"},
            {"じゅ", "ʥɨ"}, {"じょ", "ʥo"}, {"ちぇ", "ʨe"}, {"ちゃ", "ʨa"}, {"ちゅ", "ʨɨ"},
            {"ちょ", "ʨo"}, {"ぢゃ", "ʥa"}, {"ぢゅ", "ʥɨ"}, {"ぢょ", "ʥo"}, {"つぁ", "ʦa"},
            {"つぃ", "ʦʲi"}, {"つぇ", "ʦe"}, {"つぉ", "ʦo"}, {"てぃ", "tʲi"}, {"てゅ", "tʲɨ"},
            {"でぃ", "dʲi"}, {"でゅ", "dʲɨ"}, {"とぅ", "tɯ"}, {"どぅ", "dɯ"}, {"にぇ", "ɲe"},
            {"にゃ", "ɲa"}, {"にゅ", "ɲɨ"}, {"にょ", "ɲo"}, {"ひぇ", "çe"}, {"ひゃ", "ça"},
            {"ひゅ", "çɨ"}, {"ひょ", "ço"}, {"びゃ", "bʲa"}, {"びゅ", "bʲɨ"}, {"びょ", "bʲo"},
            {"ぴゃ", "pʲa"}, {"ぴゅ", "pʲɨ"}, {"ぴょ", "pʲo"}, {"ふぁ", "ɸa"}, {"ふぃ", "ɸʲi"},
            {"ふぇ", "ɸe"}, {"ふぉ", "ɸo"}, {"ふゅ", "ɸʲɨ"}, {"ふょ", "ɸʲo"}, {"みゃ", "mʲa"},
            {"みゅ", "mʲɨ"}, {"みょ", "mʲo"}, {"りゃ", "ɾʲa"}, {"りゅ", "ɾʲɨ"}, {"りょ", "ɾʲo"},
            {"ゔぁ", "va"}, {"ゔぃ", "vʲi"}, {"ゔぇ", "ve"}, {"ゔぉ", "vo"}, {"ゔゅ", "bʲɨ"},
            {"ゔょ", "bʲo"},
            // punctuation and marks
            {"。", "."}, {"、", ","}, {"？", "?"}, {"！", "!"}, {"「", "“"}, {"」", "”"},
            {"『", "“"}, {"』", "”"}, {"：", ":"}, {"；", ";"}, {"（", "("}, {"）", ")"},
            {"《", "("}, {"》", ")"}, {"【", "["}, {"】", "]"}, {"・", " "}, {"，", ","},
            {"～", "—"}, {"〜", "—"}, {"—", "—"}, {"«", "“"}, {"»", "”"},
            {"\u309A", ""}, {"\u3099", ""},
        };
        // clang-format on
        std::unordered_map<std::string, std::string> m;
        m.reserve(std::size(rows));
        // emplace keeps the first row for a repeated key, so a later duplicate would be ignored
        // without notice.
        for (const auto& [key, value] : rows) m.emplace(key, value);
        return m;
    }();
    return table;
}

std::string toHiragana(std::string_view text) {
    std::u32string s = platform::text::scalars(text);
    for (char32_t& c : s) {
        // Katakana in this range sit 0x60 above their hiragana: カ at 0x30AB becomes か at 0x304B.
        // ー, ヽ and ヾ lie beyond it and stay as they are, which is why kanaPhoneme has to recognise
        // the katakana marks as well.
        if (c >= 0x30A1 && c <= 0x30F6) c -= 0x60;
    }
    return platform::text::fromScalars(s);
}

// Returns the sound one kana contributes, given its neighbours in the same word. The order of the
// tests matters: a pair is spoken at its second kana and the first returns nothing, so in きゃ the き
// gives "" and the ゃ gives "kʲa".
std::string kanaPhoneme(std::optional<std::string_view> before, std::string_view c,
                        std::optional<std::string_view> after) {
    using namespace kana_detail;
    if (isIterationMark(c)) {
        // Only the single kana before the mark is repeated: さゝ gives "sa" twice. ゞ repeats it
        // voiced, so かゞ reads "ka" then "ɡa". With nothing before it, either mark is silent.
        if (c == "ゝ" || c == "ヽ") return before ? entryOrEmpty(*before) : std::string();
        if (c == "ゞ" || c == "ヾ") {
            if (!before) return {};
            const auto& voiced = voicedKana();
            const auto it = voiced.find(std::string(*before));
            return it == voiced.end() ? std::string() : entryOrEmpty(it->second);
        }
        return {};  // 〃 and 々 repeat a written form, not a sound
    }
    if (before) {
        if (const std::string* pair = entryOf(std::string(*before) + std::string(c))) return *pair;
    }
    // Without this the first kana of a pair would also sound by itself, and きゃ would come out as
    // "kʲikʲa".
    if (after && entryOf(std::string(c) + std::string(*after))) return {};
    // A small kana that forms no listed pair is spoken here, by the kana in front: its last
    // character is replaced by the small kana's sound. For ぬぁ, "nɯ" loses "ɯ" and gains "a",
    // giving "na".
    if (after && smallKana().count(std::string(*after))) {
        if (c == "っ") return {};
        std::string own = entryOrEmpty(c);
        if (!own.empty()) {
            own.resize(own.size() - platform::text::lastGrapheme(own).size());
        }
        return own + entryOrEmpty(*after);
    }
    // By now the preceding kana has already spoken this one, so speaking it again would double the
    // vowel. A small kana that opens a word is silent too.
    if (smallKana().count(std::string(c))) return {};
    if (c == "ー") return "ː";
    if (c == "っ") return "ʔ";
    // ん takes its place of articulation from the next kana: "m" in さんぽ, "ŋ" in さんか, "ɲ" before に.
    // Only the next kana's own row is consulted, not a pair, which still works for きゃ since き also
    // starts with "k". At the end of a word, or before a vowel, it is "ɴ".
    if (c == "ん") {
        const std::string next = after ? entryOrEmpty(*after) : std::string();
        if (!next.empty()) {
            const std::string first = platform::text::firstGrapheme(next);
            if (first == "m" || first == "p" || first == "b") return "m";
            if (first == "k" || first == "ɡ") return "ŋ";
            if (first == "ɲ" || first == "ʨ" || first == "ʥ") return "ɲ";
            if (first == "n" || first == "t" || first == "d" || first == "ɾ" || first == "z") {
                return "n";
            }
        }
        return "ɴ";
    }
    return entryOrEmpty(c);
}

// Chooses the source by type: ASCII words and symbols use the written form, hiragana words use the
// reading in hira. An unlisted character survives in a symbol word but is dropped from a kana
// reading. An empty surface counts as ASCII and returns empty.
std::string wordPhonemes(const Word& word) {
    using namespace kana_detail;
    const std::vector<std::string> written = platform::text::graphemes(word.surface);
    if (std::all_of(written.begin(), written.end(), isAsciiCharacter)) return word.surface;
    std::string out;
    if (word.charType == symbolCharType) {
        for (const auto& ch : written) {
            const std::string* entry = entryOf(ch);
            out += entry ? *entry : ch;
        }
        return out;
    }
    if (word.charType == hiraganaCharType) {
        const std::vector<std::string> kana = platform::text::graphemes(word.hira);
        // Neighbours come from this word alone, so pairs and ん never react to the following word.
        // Merging words beforehand therefore changes how they sound, not just where spaces fall.
        for (std::size_t i = 0; i < kana.size(); ++i) {
            const std::optional<std::string_view> before =
                i > 0 ? std::optional<std::string_view>(kana[i - 1]) : std::nullopt;
            const std::optional<std::string_view> after =
                i + 1 < kana.size() ? std::optional<std::string_view>(kana[i + 1]) : std::nullopt;
            out += kanaPhoneme(before, kana[i], after);
        }
        return out;
    }
    return out;  // other categories are not spoken
}

// The list must not be empty, as the type is taken from its first word.
Word mergeWords(const std::vector<Word>& words) {
    Word merged;
    merged.charType = words.front().charType;
    for (const auto& w : words) {
        merged.surface += w.surface;
        merged.hira += w.hira;
    }
    return merged;
}

namespace {

// The volitional ending う, which the dictionary gives as a word of its own (ましょ う, 行こ う),
// joins the word before it as the long vowel it is spoken as.
void joinVolitionalEndings(std::vector<Word>& words) {
    std::vector<Word> joined;
    joined.reserve(words.size());
    for (auto& word : words) {
        if (!joined.empty() && word.surface == "う" && word.hira == "う" && word.charType == hiraganaCharType) {
            Word& before = joined.back();
            if (!before.whole && before.charType == hiraganaCharType && !before.hira.empty() &&
                kana_detail::oRowKana().count(platform::text::lastGrapheme(before.hira))) {
                before.surface += word.surface;
                // Only the reading changes; the surface keeps its う. ましょ plus う becomes ましょー and
                // reads "maɕoː" instead of "maɕo ɯ". As the reading now ends in ー, a further う is
                // not absorbed.
                before.hira += "ー";
                continue;
            }
        }
        joined.push_back(std::move(word));
    }
    words = std::move(joined);
}

}  // namespace

// Works in a fixed order: group words by dictionary, join volitional endings, then voice each
// group and set its spacing. The space flag means "a space follows", so a mark adjusts the gap
// before it by changing the token already at the back.
std::vector<Token> buildTokens(const std::vector<Word>& words,
                               const std::unordered_set<std::string>& dictionaryWords) {
    using namespace kana_detail;
    const std::size_t longest = longestKey(dictionaryWords);

    std::vector<Word> merged;
    std::size_t i = 0;
    while (i < words.size()) {
        // The longest run of words i..end-1 of one character type whose written form is a
        // dictionary word; the written form only grows with end, so the search stops once it is
        // longer than every entry, not at the end of the run, which may be the whole text.
        std::size_t groupEnd = i + 1;
        std::string written;
        for (std::size_t end = i + 1; end <= words.size(); ++end) {
            // A whole word, such as a spelled number, neither starts nor joins a group, and it
            // ends the run of the words before it.
            if (words[end - 1].whole) break;
            if (end > i + 1 && words[end - 1].charType != words[i].charType) break;
            written += words[end - 1].surface;
            if (written.size() > longest) break;
            // A hit does not end the search, so a longer match replaces a shorter one, and a miss
            // in between does no harm: three words can be grouped even if the first two together
            // are no entry.
            if (dictionaryWords.count(written)) groupEnd = end;
        }
        // groupEnd starts at i + 1, so the slice holds at least one word and the outer loop always
        // advances.
        merged.push_back(mergeWords(std::vector<Word>(words.begin() + static_cast<std::ptrdiff_t>(i),
                                                      words.begin() + static_cast<std::ptrdiff_t>(groupEnd))));
        i = groupEnd;
    }
    joinVolitionalEndings(merged);

    std::vector<Token> tokens;
    tokens.reserve(merged.size());
    for (const auto& word : merged) {
        std::string p = wordPhonemes(word);
        // An opening mark gets a space before it and none after; a closing mark is the reverse.
        // For ねこ。 the "neko" token loses its space and "." gains one, giving "neko. ".
        if (openingSurfaces().count(word.surface) || openingPhonemes().count(p)) {
            if (!tokens.empty()) tokens.back().space = true;
            tokens.push_back({std::move(p), false});
        } else if (closingSurfaces().count(word.surface) || closingPhonemes().count(p)) {
            if (!tokens.empty()) tokens.back().space = false;
            tokens.push_back({std::move(p), true});
        } else if (p == " ") {
            // ・ is voiced as a space. The token before it may already ask for one, and
            // phonemizeConverted collapses the two.
            tokens.push_back({std::move(p), false});
        } else if (p.empty()) {
            // A dropped word leaves no token, so a closing mark after it still pulls up to the
            // word before ("neko." rather than "neko .").
            continue;
        } else {
            tokens.push_back({std::move(p), true});
        }
    }

    static const std::string sokuon = "っ";
    for (auto& token : tokens) {
        std::string& s = token.surface;
        // The position is not advanced after an erase, so consecutive っ are all removed. Those
        // read as kana have already become "ʔ"; what can remain here is a っ passed through from a
        // symbol word.
        for (std::size_t at = s.find(sokuon); at != std::string::npos; at = s.find(sokuon, at)) {
            s.erase(at, sokuon.size());
        }
    }
    return tokens;
}

std::string tidyGlottalStops(std::string_view text) {
    using namespace kana_detail;
    const std::vector<std::string> chars = platform::text::graphemes(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i] != " ") {
            out += chars[i];
            continue;
        }
        const std::string* before = i > 0 ? &chars[i - 1] : nullptr;
        const std::string* after = i + 1 < chars.size() ? &chars[i + 1] : nullptr;
        bool keep = true;
        if (after && *after == "ʔ") {
            // A space before a glottal stop is dropped unless it opens the text or follows listed
            // punctuation: "a ʔ" becomes "aʔ". This test comes first, so it also decides a space
            // lying between two glottal stops.
            keep = before == nullptr || spacingPunctuation().count(*before) != 0;
        } else if (before && *before == "ʔ") {
            // After a glottal stop a space survives only before an opening quote, so "ʔ te"
            // becomes "ʔte", and a trailing space is removed.
            keep = after && (*after == "\"" || *after == "«" || *after == "“");
        }
        if (keep) out += ' ';
    }
    return out;
}

namespace {

void appendTokenizerWords(std::vector<Word>& converted, const std::vector<JapaneseTokenizer::Word>& words) {
    converted.reserve(converted.size() + words.size());
    for (const auto& w : words) {
        // The pronunciation is preferred, then the kana reading, then the written form, so the
        // reading is empty only when all three are.
        const std::string& reading = !w.pron.empty() ? w.pron : !w.kana.empty() ? w.kana : w.surface;
        // Known words are typed as hiragana whatever their script, because that makes wordPhonemes
        // use the reading: 猫 with the reading ネコ becomes "neko". Unknown katakana can be read
        // directly. Other unknown words keep their type, and an unknown non-ASCII word that is
        // neither symbol nor hiragana ends up silent.
        const bool kanaPath = !w.isUnknown || w.charType == katakanaCharType;
        converted.push_back({w.surface, toHiragana(reading), kanaPath ? hiraganaCharType : w.charType});
    }
}

std::string phonemizeConverted(const std::vector<Word>& converted,
                               const std::unordered_set<std::string>& dictionaryWords) {
    std::string joined;
    for (const auto& token : buildTokens(converted, dictionaryWords)) {
        joined += token.surface;
        if (token.space) joined += ' ';
    }

    // Single spaces between the non-empty pieces; round brackets in the voice's guillemets.
    std::string spaced;
    spaced.reserve(joined.size());
    std::size_t at = 0;
    while (at < joined.size()) {
        const std::size_t next = joined.find(' ', at);
        const std::size_t end = next == std::string::npos ? joined.size() : next;
        if (end > at) {
            if (!spaced.empty()) spaced += ' ';
            // Comparing bytes is enough, since an ASCII bracket never occurs inside a multibyte
            // UTF-8 character. The swap waits until now because buildTokens recognises the
            // brackets as "(" and ")".
            for (std::size_t k = at; k < end; ++k) {
                if (joined[k] == '(') {
                    spaced += "«";
                } else if (joined[k] == ')') {
                    spaced += "»";
                } else {
                    spaced += joined[k];
                }
            }
        }
        at = end + 1;
    }
    // Tidying comes last: it looks one character to each side of a space, so runs must already be
    // collapsed, and its punctuation list knows » but not ")".
    return tidyGlottalStops(spaced);
}

}  // namespace

// Builds a word whose long vowels are already marked: じゅう becomes じゅー and reads "ʥɨː", とお becomes
// とー. The surface keeps the reading as given, and the final true marks the word as whole, so
// buildTokens does not group it.
Word spelledNumberWord(std::string_view reading) {
    // A う after a kana whose vowel is u or o, and an お after o, lengthens that vowel.
    static const std::unordered_set<std::string> uRow = {
        "う", "く", "ぐ", "す", "ず", "つ", "づ", "ぬ", "ふ", "ぶ", "ぷ", "む", "ゆ", "る", "ゅ", "ぅ",
    };
    const auto& oRow = kana_detail::oRowKana();
    const std::vector<std::string> kana = platform::text::graphemes(toHiragana(reading));
    std::string pronunciation;
    pronunciation.reserve(reading.size());
    for (std::size_t i = 0; i < kana.size(); ++i) {
        // The test looks at the original kana, not at the output, so a vowel after one already
        // turned into ー is still judged by what was written.
        const bool afterO = i > 0 && oRow.count(kana[i - 1]);
        const bool afterU = i > 0 && uRow.count(kana[i - 1]);
        const bool lengthens = (kana[i] == "う" && (afterO || afterU)) || (kana[i] == "お" && afterO);
        pronunciation += lengthens ? std::string("ー") : kana[i];
    }
    return Word{std::string(reading), std::move(pronunciation), hiraganaCharType, true};
}

// Entry point for text that is already segmented. It skips prepareText, so no word here is treated
// as a spelled number.
std::string phonemizeWords(const std::vector<JapaneseTokenizer::Word>& words,
                           const std::unordered_set<std::string>& dictionaryWords) {
    std::vector<Word> converted;
    appendTokenizerWords(converted, words);
    return phonemizeConverted(converted, dictionaryWords);
}

std::string phonemize(std::string_view text, const JapaneseTokenizer& tokenizer,
                      const std::unordered_set<std::string>& dictionaryWords) {
    if (text.empty()) return {};
    // Each plain stretch is segmented on its own; a spelled number is one word the tokenizer
    // never sees, so the dictionary cannot cut it into particles and stray kana.
    std::vector<Word> converted;
    // All pieces feed one list in text order before any token is built, so a closing mark that
    // starts one piece still attaches to the word that ended the previous one.
    for (const PreparedText& piece : prepareText(text)) {
        if (!piece.spelledNumber) {
            appendTokenizerWords(converted, tokenizer.tokenize(piece.text));
        } else if (!piece.text.empty()) {
            converted.push_back(spelledNumberWord(piece.text));
        }
    }
    return phonemizeConverted(converted, dictionaryWords);
}

}  // namespace coravox::JapaneseCutlet
