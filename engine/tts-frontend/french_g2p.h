#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/tts-frontend/french_phonology.h"
#include "engine/tts-frontend/kokoro_ane_lexicon.h"

namespace coravox {

namespace FrenchPhonology {
// The 18 words whose built-in pronunciation wins over the lexicon's.
const std::map<std::string, std::string>& builtinPronunciations();
}  // namespace FrenchPhonology

// The French front end of the Kokoro voice: the phonology rules over the French lexicon, with a
// caller-supplied fallback for words the lexicon lacks. The fallback's answers are cached for the
// object's lifetime, so each word reaches it at most once (a word it could not answer stays
// silent). Safe to call from several threads; the fallback runs without the lock held, so calls
// overlap while one waits on it.
class FrenchG2P {
public:
    // Blocking; answers the phonemes joined without separator, none when it has no answer; may throw.
    using Fallback = std::function<std::optional<std::string>(const std::string& word)>;

    FrenchG2P(KokoroAneLexicon lexicon, Fallback fallback);

    // The phoneme string of the text. Throws only what the fallback throws.
    std::string phonemize(const std::string& text);

    // Built-in pronunciations first (as generated phonemes), then the case-sensitive map by the
    // word itself, then the lower-case map by the word lower-cased.
    static std::optional<FrenchPhonology::LookupResult> lookup(const std::string& word,
                                                               const KokoroAneLexicon& lexicon);

private:
    const KokoroAneLexicon lexicon_;
    const Fallback fallback_;
    std::mutex mutex_;
    // Lower-cased word → fallback phonemes; empty when the fallback had no answer.
    std::unordered_map<std::string, std::string> fallbackCache_;
};

}  // namespace coravox
