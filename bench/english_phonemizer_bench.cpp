/*
 * Times the phonemizer on at least 2,000 words of English with a large lexicon. The pronouncing
 * dictionary and the text are loaded once and kept, while the cut lexicon and the phonemizer are
 * built again on each call of the benchmark function, before its timed loop. A lambda takes the
 * place of the neural model and counts its calls, so the time covers the phonemizer's own work and
 * no inference.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/tts-frontend/kokoro_ane_english_phonemizer.h"
#include "engine/tts-frontend/testing/cmu_pronouncing_dictionary.h"
#include "platform/text/text.h"

namespace {

using coravox::KokoroAneEnglishPhonemizer;

// Prose with what the phonemizer branches on: punctuation, curly apostrophes, possessives,
// compounds, acronyms, letter-name words and a few words no dictionary knows (they reach the
// stubbed neural model).
std::string englishText() {
    static const std::string paragraph =
        "The river\u2019s bank was quiet that evening, and the well-known ferryman waited by his boat. "
        "Nobody in the village had heard from NASA or the US office since the AI report came out, "
        "though the mayor's letter said the boss's plan would change everything. Kokoro and Zwyltrax "
        "were the names on the crate, written in a hand that nobody recognised; the dog's collar lay "
        "beside it. 'Twas a strange sight, and the children asked what it meant, but the old woman "
        "only smiled and said it was nothing to worry about. Later the rain came in from the west, "
        "the lamps were lit along the harbour road, and the fishermen's wives sang while they mended "
        "the nets, as their mothers had done before them.\n";
    // Whole paragraphs are appended until the count is reached, so the text ends a little above
    // 2,000 words and never in mid-sentence.
    std::string text;
    while (platform::text::words(text).size() < 2000) text += paragraph;
    return text;
}

// The dictionary cut to 100,000 words, the text's words among them.
KokoroAneEnglishPhonemizer::WordMap lexiconOf(const coravox::cmutest::CmuLexicon& cmu, const std::string& text) {
    KokoroAneEnglishPhonemizer::WordMap lexicon;
    // The text's words go in before the size limit applies; otherwise the cut could drop some of
    // them and send known words to the fallback.
    for (const std::string& token : KokoroAneEnglishPhonemizer::tokenize(text)) {
        const std::string key = KokoroAneEnglishPhonemizer::lookupKey(token);
        if (auto found = cmu.lower.find(key); found != cmu.lower.end()) lexicon.insert(*found);
    }
    for (const auto& entry : cmu.lower) {
        // Words already taken from the text do not raise the size when they come up again, so the
        // limit counts distinct words.
        if (lexicon.size() >= 100000) break;
        lexicon.insert(entry);
    }
    return lexicon;
}

void BM_PhonemizeEnglishText(benchmark::State& state) {
    static const coravox::cmutest::CmuLexicon cmu = coravox::cmutest::loadCmuLexicon();
    static const std::string text = englishText();
    // Declared before the phonemizer because the lambda holds a reference to it and must not
    // outlive it.
    std::size_t fallbackCalls = 0;
    const KokoroAneEnglishPhonemizer phonemizer(
        lexiconOf(cmu, text), cmu.caseSensitive, {}, {",", ".", ";", "!", "?"},
        [&fallbackCalls](const std::string&) -> std::optional<std::vector<std::string>> {
            ++fallbackCalls;
            // A fixed answer for any word: the output for unknown words is meaningless, but its
            // cost is small and steady.
            return std::vector<std::string>{"z", "ˈ", "ɪ", "l", "t", "ɹ", "æ", "k", "s"};
        });
    state.counters["lexicon"] = static_cast<double>(phonemizer.wordToPhonemes().size());
    state.counters["words"] = static_cast<double>(platform::text::words(text).size());
    std::size_t outputBytes = 0;
    for (auto _ : state) {
        const std::string phonemes = phonemizer.phonemize(text);
        outputBytes = phonemes.size();
        benchmark::DoNotOptimize(phonemes.data());
    }
    // The counter sums over all iterations, so it is divided back to one text: 120 calls in 40
    // iterations give 3. The lower bound of 1 prevents division by zero.
    state.counters["fallbackPerText"] =
        static_cast<double>(fallbackCalls) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    // Bytes, not symbols: "ɪ" alone takes two in UTF-8.
    state.counters["outputBytes"] = static_cast<double>(outputBytes);
}
BENCHMARK(BM_PhonemizeEnglishText)->Unit(benchmark::kMillisecond);

}  // namespace
