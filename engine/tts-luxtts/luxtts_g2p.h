#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace coravox {

// The English grapheme-to-phoneme converter of LuxTTS: no model of its own, every pronunciation
// comes from a compressed lexicon and a JSON file of auxiliary tables shipped with the engine.
// Built once and never changed; copies share nothing mutable and may be read from any thread.
class LuxTtsG2p {
public:
    // One lexicon entry: the default reading and its context variants.
    struct Row {
        std::string mid;
        std::optional<std::string> final;
        std::optional<std::string> unstr;
        std::optional<std::string> vowel;
        std::optional<std::string> pause;
        std::optional<std::string> start;
        std::optional<std::string> rvar;
    };

    // One multi-word expression of the phrase table.
    struct PhraseEntry {
        std::optional<std::string> mid;
        std::optional<std::string> midcap;
        std::optional<std::string> final;
        std::optional<std::string> vowel;
        std::optional<std::string> start;
        std::optional<std::string> startcap;
        std::optional<std::string> rvar;
        bool atEndOnly = false;
        std::vector<std::string> flagWords;
    };

    // The two files shipped with the engine, in its LuxTTS resource folder.
    static constexpr std::string_view lexiconResourceName = "luxtts_en_us_lexicon.tsv";
    static constexpr std::string_view lexiconResourceExtension = "zz";
    static constexpr std::string_view auxResourceName = "luxtts_en_us_g2p_aux";
    static constexpr std::string_view auxResourceExtension = "json";

    // The folder the engine's bundled LuxTTS data lives in, fixed at build time.
    static std::filesystem::path resourceDirectory();

    // Loads both bundled files; LuxTtsError::tokenizerFailed "bundled G2P resources missing"
    // when either is absent.
    LuxTtsG2p();
    // Loads the two given files. Own checks throw LuxTtsError::tokenizerFailed; read errors and
    // JSON syntax errors pass through.
    LuxTtsG2p(const std::filesystem::path& lexiconPath, const std::filesystem::path& auxPath);

    // Exact spelling first (with U+2019 read as "'"), then its lower-case form.
    const Row* lexiconRow(std::string_view word) const;

    // What a clause is made of: a word as written, the parts of a hyphenated word (without the
    // hyphens), or a ready phoneme string output unchanged.
    struct Item {
        enum class Kind { word, hyph, literal };
        Kind kind = Kind::word;
        std::string text;                // word and literal
        std::vector<std::string> parts;  // hyph

        static Item word(std::string text) { return {Kind::word, std::move(text), {}}; }
        static Item hyph(std::vector<std::string> parts) { return {Kind::hyph, {}, std::move(parts)}; }
        static Item literal(std::string text) { return {Kind::literal, std::move(text), {}}; }
        friend bool operator==(const Item&, const Item&) = default;
    };

    // One token of normalised text; offsets count Unicode scalars.
    struct RawToken {
        std::string text;
        std::int64_t start = 0;
        std::int64_t end = 0;
        friend bool operator==(const RawToken&, const RawToken&) = default;
    };

    // English text to one IPA string with stress marks and punctuation: normalises, then
    // phonemizeNormalized(). Never fails.
    std::string phonemize(std::string_view text) const;
    std::string phonemizeNormalized(std::string_view normalized) const;
    static std::vector<RawToken> tokenize(std::string_view normalized);

    // The clause pass: one string per unit (phrase, word, hyphenated word, literal), in order.
    // `flags` holds one entry per item: true when the item follows a quotation mark or bracket.
    std::vector<std::string> pronounceClause(const std::vector<Item>& items, const std::vector<bool>& flags) const;
    std::string pronouncePhrase(const PhraseEntry& entry, const std::vector<std::string>& words, bool atEnd,
                                bool atStart, const std::optional<std::string>& next, bool pauseFollows) const;
    std::string pronounceWord(std::string_view text, const std::optional<std::string>& tag, bool atEnd, bool atStart,
                              const std::optional<std::string>& next, bool pauseFollows, bool stressFollows) const;
    std::string pronounceHyphenated(const std::vector<std::string>& parts, const std::optional<std::string>& tag,
                                    bool atEnd, bool atStart, const std::optional<std::string>& next,
                                    bool pauseFollows, bool stressFollows) const;
    // The first character that is no stress mark; none for a string of marks only.
    static std::optional<std::string> firstPhoneme(std::string_view phonemes);

    // Unknown words and spelled letters.
    std::string pronounceUnknown(std::string_view word) const;
    static std::vector<std::string> splitWordParts(std::string_view word);
    std::string spellLetters(std::string_view word) const;
    static std::string placeStress(std::string_view phonemes, std::string_view mark);
    static std::string appendSuffixS(std::string_view phonemes);

    const std::unordered_map<std::string, Row>& entries() const { return entries_; }
    const std::unordered_map<std::string, PhraseEntry>& phrases() const { return phrases_; }
    std::int64_t maxPhraseLength() const { return maxPhraseLength_; }
    const std::unordered_map<std::string, std::unordered_map<std::string, std::string>>& homographs() const {
        return homographs_;
    }
    const std::unordered_set<std::string>& verbf() const { return verbf_; }
    const std::unordered_set<std::string>& verbsf() const { return verbsf_; }
    const std::unordered_set<std::string>& nounf() const { return nounf_; }
    const std::unordered_set<std::string>& pastf() const { return pastf_; }
    const std::unordered_set<std::string>& verbextend() const { return verbextend_; }
    const std::unordered_set<std::string>& pauseWords() const { return pauseWords_; }
    const std::unordered_set<std::string>& allcapsWords() const { return allcapsWords_; }
    const std::unordered_map<std::string, std::string>& letters() const { return letters_; }

private:
    std::unordered_map<std::string, Row> entries_;
    std::unordered_map<std::string, PhraseEntry> phrases_;
    std::int64_t maxPhraseLength_ = 1;
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> homographs_;
    std::unordered_set<std::string> verbf_;
    std::unordered_set<std::string> verbsf_;
    std::unordered_set<std::string> nounf_;
    std::unordered_set<std::string> pastf_;
    std::unordered_set<std::string> verbextend_;
    std::unordered_set<std::string> pauseWords_;
    std::unordered_set<std::string> allcapsWords_;
    std::unordered_map<std::string, std::string> letters_;
};

// Character sets shared by the converter's passes, each a set of grapheme clusters built once.
namespace LuxTtsCharacterSets {
const std::unordered_set<std::string>& punctuationMarks();  // . ! ? , ; :
const std::unordered_set<std::string>& phonemeVowels();     // the 19 vowel symbols
const std::unordered_set<std::string>& stressMarks();       // ˈ ˌ
const std::unordered_set<std::string>& voicelessConsonants();  // p t k f θ s ʃ
const std::unordered_set<std::string>& sibilants();            // s z ʃ ʒ
}  // namespace LuxTtsCharacterSets

}  // namespace coravox
