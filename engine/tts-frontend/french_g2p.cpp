/*
 * Turns French text into a phoneme string by running the same phonology rules over it twice. The
 * first run records the words that lookup cannot find, the fallback is then asked for those not
 * yet cached, and the second run reads lexicon and cache together to build the result. The cache
 * is the state that threads share, and mutex_ guards it.
 */
#include "engine/tts-frontend/french_g2p.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/text/text.h"

namespace coravox {

namespace {

bool isAllLetters(const std::string& word) {
    const auto characters = platform::text::graphemes(word);
    return std::all_of(characters.begin(), characters.end(),
                       [](const std::string& c) { return platform::text::isLetter(c); });
}

}  // namespace

FrenchG2P::FrenchG2P(KokoroAneLexicon lexicon, Fallback fallback)
    : lexicon_(std::move(lexicon)), fallback_(std::move(fallback)) {}

const std::map<std::string, std::string>& FrenchPhonology::builtinPronunciations() {
    static const std::map<std::string, std::string> table{
        {"est", "ɛ"}, {"plus", "ply"}, {"tous", "tu"},  {"un", "œ̃"},   {"six", "sis"},
        {"dix", "dis"}, {"fils", "fis"}, {"y", "i"},    {"os", "ɔs"},   {"ai", "e"},
        {"es", "ɛ"},  {"as", "a"},     {"eu", "y"},     {"eus", "y"},   {"eut", "y"},
        {"août", "ut"}, {"ces", "se"},  {"pays", "pɛi"},
    };
    return table;
}

std::optional<FrenchPhonology::LookupResult> FrenchG2P::lookup(const std::string& word,
                                                               const KokoroAneLexicon& lexicon) {
    using FrenchPhonology::LookupResult;
    const auto& builtin = FrenchPhonology::builtinPronunciations();
    // The table is searched by the word exactly as given, so "est" is answered here as "ɛ" while
    // "Est" goes on to the lexicon.
    if (const auto it = builtin.find(word); it != builtin.end()) {
        return LookupResult::generated(it->second);
    }
    const std::string lowered = platform::text::lowercased(word);
    const std::string* phonemes = nullptr;
    if (const auto it = lexicon.caseSensitive().find(word); it != lexicon.caseSensitive().end()) {
        phonemes = &it->second;
    } else if (const auto low = lexicon.lower().find(lowered); low != lexicon.lower().end()) {
        phonemes = &low->second;
    }
    if (phonemes == nullptr) return std::nullopt;
    // The h aspiré flag goes by the lower-cased word whichever map answered, so "Haricot" still
    // blocks liaison.
    return LookupResult::lexiconEntry(*phonemes, lexicon.hAspireWords().contains(lowered));
}

std::string FrenchG2P::phonemize(const std::string& text) {
    // First pass: only to learn which words the lexicon lacks; its phonemes are thrown away.
    std::vector<std::string> missing;
    const FrenchPhonology::Lookup recording = [&](const std::string& word) {
        auto found = lookup(word, lexicon_);
        // A word repeated in the text is recorded again each time; the cache check below drops the
        // repeats.
        if (!found) missing.push_back(word);
        return found;
    };
    FrenchPhonology::phonemize(text, lexicon_, recording);

    for (const std::string& word : missing) {
        {
            const std::lock_guard lock(mutex_);
            if (fallbackCache_.contains(word)) continue;
        }
        // Pieces of apostrophe and hyphen words are asked for separately.
        if (!isAllLetters(word)) continue;
        // The lock is not held here: the fallback may be slow, and other texts may go on meanwhile.
        std::optional<std::string> answer = fallback_(word);
        const std::lock_guard lock(mutex_);
        // An empty string records that there was no answer, so the word is not asked for again. If
        // the fallback throws, this line is not reached: the word stays uncached and the answers
        // before it are kept.
        fallbackCache_[word] = answer.value_or(std::string());
    }

    // The lock is held for the whole second pass because cached reads the map. The lambda must not
    // lock mutex_ itself, since std::mutex is not recursive.
    const std::lock_guard lock(mutex_);
    const FrenchPhonology::Lookup cached = [&](const std::string& word)
        -> std::optional<FrenchPhonology::LookupResult> {
        if (auto found = lookup(word, lexicon_)) return found;
        const auto it = fallbackCache_.find(word);
        if (it != fallbackCache_.end() && !it->second.empty()) {
            return FrenchPhonology::LookupResult::generated(it->second);
        }
        return std::nullopt;
    };
    return FrenchPhonology::phonemize(text, lexicon_, cached);
}

}  // namespace coravox
