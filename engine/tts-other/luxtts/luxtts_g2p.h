#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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
