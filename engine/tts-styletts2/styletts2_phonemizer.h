#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-frontend/g2p_model.h"

namespace coravox {

// English text to the phoneme string the StyleTTS2 text encoder reads, and to its token ids.
// Every word is looked up in the pronunciation lexicon first (exact case, then the normalised
// key); "AI", "US" and short capital acronyms are spelled from the per-letter entries; only
// what all of that misses goes to the neural G2P model. Capital A, O, I, Y and W in lexicon or
// G2P phonemes stand for diphthongs and are written out as two IPA letters.
// Immutable after construction: any number of threads may call it at once, and copies share
// the maps.
class StyleTTS2Phonemizer {
public:
    using Lexicon = std::unordered_map<std::string, std::vector<std::string>>;

    // The maps are taken as they are (no filtering or checks). `g2p` is the fallback for
    // unresolved words; none means the process-wide G2PModel::shared().
    StyleTTS2Phonemizer(Lexicon wordToPhonemes, Lexicon caseSensitiveWordToPhonemes,
                        std::shared_ptr<G2PModel> g2p = nullptr);

    // Pieces (one per token) joined with single spaces; "" for a blank text. Throws
    // StyleTTS2Error::phonemizationFailed when no token was punctuation or a resolved word.
    // Blocks while a word is with the G2P model.
    std::string phonemize(std::string_view text) const;
    // StyleTTS2TextCleaner::encode(phonemize(text), true): always begins with the pad id 0.
    std::vector<std::int32_t> encode(std::string_view text) const;

    const AppLogger& logger() const { return logger_; }
    const Lexicon& wordToPhonemes() const { return *wordToPhonemes_; }
    const Lexicon& caseSensitiveWordToPhonemes() const { return *caseSensitiveWordToPhonemes_; }

private:
    static std::vector<std::string> tokenize(std::string_view normalized);
    // The entry for the word: its exact spelling in the case-sensitive map, else its key in the
    // case-sensitive map, else the key in the lower-case map; none when missing (an empty entry
    // is returned as it is and counts as a miss for the caller).
    const std::vector<std::string>* lookupLexicon(const std::string& word) const;
    // Lower-cased, keeping only letters, marks, decimal digits and the apostrophe.
    static std::string lexiconKey(std::string_view word);
    // Each character's case-sensitive per-letter entry, joined with spaces; none when a letter
    // lacks one or the word is empty.
    std::optional<std::string> spellLetters(std::string_view word) const;
    static std::string expandDiphthongs(std::string_view phonemes);

    AppLogger logger_;
    std::shared_ptr<const Lexicon> wordToPhonemes_;
    std::shared_ptr<const Lexicon> caseSensitiveWordToPhonemes_;
    std::shared_ptr<G2PModel> g2p_;
};

}  // namespace coravox
