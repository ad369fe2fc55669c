// The LuxTTS English phonemizer over a 2,000-word text with a 5,000-row lexicon: normalisation,
// tokens, clauses, context rules and variant choice. Goal: under 20 ms. Long runs of digits, with
// commas, points, slashes or a "%" in them, through the bundled pronunciation data: 10,000
// characters each under 50 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tts-luxtts/luxtts_english_normalizer.h"
#include "engine/tts-luxtts/luxtts_g2p.h"
#include "engine/tts-luxtts/luxtts_g2p_text.h"
#include "engine/tts-luxtts/testing/luxtts_g2p_fixture.h"
#include "platform/compression/raw_deflate.h"
#include "tests/support/temp_dir.h"

namespace {

struct LuxTtsBenchRandom {
    std::uint32_t state = 20261231;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// The fixture's rows (function words with variants, flag words, homographs, phrases) and
// generated content words up to `rows`; the spellings of the generated ones go to `words`.
std::string luxTtsBenchLexicon(int rows, std::vector<std::string>& words) {
    static const char* const kLetters = "abcdefghijklmnopqrstuvwxyz";
    static const char* const kSymbols[] = {"p", "t", "k", "b", "d", "ɡ", "m", "n", "ŋ", "f", "v", "θ", "ð",
                                           "s", "z", "ʃ", "ʒ", "h", "l", "ɹ", "w", "j", "æ", "ɑː", "ɛ", "ɪ",
                                           "iː", "ʊ", "uː", "ʌ", "ə", "ɚ", "eɪ", "aɪ", "oʊ", "ɔɪ", "aʊ", "ɜː"};
    LuxTtsBenchRandom random;
    std::string text = coravox::luxttstest::luxTtsFixtureLexiconText();
    int count = 0;
    for (const char c : text) count += c == '\n' ? 1 : 0;
    for (int row = 0; count < rows; ++row, ++count) {
        // Four letters from the row number keep the spellings distinct; "q" opens none of them,
        // so no generated row shadows a fixture word.
        std::string word = "q";
        for (int digit = 0, rest = row; digit < 3; ++digit, rest /= 26) word += kLetters[rest % 26];
        const int tail = static_cast<int>(random.next() % 6);
        for (int i = 0; i < tail; ++i) word += kLetters[random.next() % 26];
        words.push_back(word);
        text += word;
        text += '\t';
        const int length = 3 + tail;
        const int stressAt = static_cast<int>(random.next() % static_cast<std::uint32_t>(length));
        for (int i = 0; i < length; ++i) {
            if (i == stressAt) text += "ˈ";
            text += kSymbols[random.next() % (sizeof kSymbols / sizeof *kSymbols)];
        }
        if (row % 10 == 0) text += "\tfˈaɪnəl\tʌnstɹ\tvaʊəl\tpˈɔːz\tstˈɑːɹt\tɑːɹvɚ";
        text += '\n';
    }
    return text;
}

// Sentences of 4 to 14 words: mostly lexicon words, function words with context rules, now and
// then a capitalised word, a hyphenated pair, a quoted word, a number, an unknown word or a
// spelled acronym, ended by a comma, full stop, question or exclamation mark.
std::string luxTtsBenchText(const std::vector<std::string>& lexiconWords, int wordCount) {
    static const char* const kFunctionWords[] = {"the", "a", "and", "of", "to", "will", "have", "not", "it",
                                                 "I", "you", "she", "that", "there", "read", "record", "use",
                                                 "don't", "it's", "as well as", "of course", "new york"};
    static const char* const kEnds[] = {",", ".", "?", "!", ";", ","};
    LuxTtsBenchRandom random;
    std::string text;
    int words = 0;
    while (words < wordCount) {
        const int sentence = 4 + static_cast<int>(random.next() % 11);
        for (int i = 0; i < sentence && words < wordCount; ++i, ++words) {
            if (i > 0) text += ' ';
            const std::uint32_t pick = random.next() % 100;
            if (pick < 40) {
                text += kFunctionWords[random.next() % (sizeof kFunctionWords / sizeof *kFunctionWords)];
            } else if (pick < 86) {
                text += lexiconWords[random.next() % lexiconWords.size()];
            } else if (pick < 89) {
                std::string word = lexiconWords[random.next() % lexiconWords.size()];
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
                text += word;
            } else if (pick < 92) {
                text += lexiconWords[random.next() % lexiconWords.size()] + "-" +
                        lexiconWords[random.next() % lexiconWords.size()];
            } else if (pick < 94) {
                text += "\u201C" + lexiconWords[random.next() % lexiconWords.size()] + "\u201D";
            } else if (pick < 96) {
                text += std::to_string(random.next() % 2000);
            } else if (pick < 98) {
                text += "zorblax";
                text += static_cast<char>('a' + random.next() % 26);
            } else {
                text += "NASA";
            }
        }
        text += kEnds[random.next() % (sizeof kEnds / sizeof *kEnds)];
        text += ' ';
    }
    return text;
}

void BM_LuxTtsPhonemize(benchmark::State& state) {
    testsupport::TempDir dir;
    const auto files = coravox::luxttstest::writeLuxTtsG2pFixture(dir.path());
    std::vector<std::string> lexiconWords;
    testsupport::writeFile(files.lexicon, platform::deflateRaw(luxTtsBenchLexicon(5'000, lexiconWords)));
    const coravox::LuxTtsG2p g2p(files.lexicon, files.aux);
    const std::string text = luxTtsBenchText(lexiconWords, 2'000);
    std::size_t length = 0;
    for (auto _ : state) {
        const std::string phonemes = g2p.phonemize(text);
        length = phonemes.size();
        benchmark::DoNotOptimize(phonemes.data());
    }
    state.counters["entries"] = static_cast<double>(g2p.entries().size());
    state.counters["text_bytes"] = static_cast<double>(text.size());
    state.counters["phoneme_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_LuxTtsPhonemize)->Unit(benchmark::kMillisecond);

// The same text without the normaliser, to tell its share from the phonemizer's.
void BM_LuxTtsPhonemizeNormalized(benchmark::State& state) {
    testsupport::TempDir dir;
    const auto files = coravox::luxttstest::writeLuxTtsG2pFixture(dir.path());
    std::vector<std::string> lexiconWords;
    testsupport::writeFile(files.lexicon, platform::deflateRaw(luxTtsBenchLexicon(5'000, lexiconWords)));
    const coravox::LuxTtsG2p g2p(files.lexicon, files.aux);
    const std::string text = coravox::LuxTtsEnglishNormalizer::normalize(luxTtsBenchText(lexiconWords, 2'000));
    for (auto _ : state) {
        const std::string phonemes = g2p.phonemizeNormalized(text);
        benchmark::DoNotOptimize(phonemes.data());
    }
}
BENCHMARK(BM_LuxTtsPhonemizeNormalized)->Unit(benchmark::kMillisecond);

// Tokens, entries and clauses alone, each clause "pronounced" as its items' own texts: what is
// left of the normalised run is the clause pass.
void BM_LuxTtsTextPassOnly(benchmark::State& state) {
    std::vector<std::string> lexiconWords;
    luxTtsBenchLexicon(5'000, lexiconWords);
    const std::string text = coravox::LuxTtsEnglishNormalizer::normalize(luxTtsBenchText(lexiconWords, 2'000));
    const coravox::LuxTtsTextPass::ClausePronouncer asWritten =
        [](const std::vector<coravox::LuxTtsG2p::Item>& items, const std::vector<bool>&) {
            std::vector<std::string> units;
            units.reserve(items.size());
            for (const auto& item : items) units.push_back(item.text);
            return units;
        };
    for (auto _ : state) {
        const std::string joined = coravox::LuxTtsTextPass::run(text, asWritten);
        benchmark::DoNotOptimize(joined.data());
    }
}
BENCHMARK(BM_LuxTtsTextPassOnly)->Unit(benchmark::kMillisecond);

// 10,000 characters made of `piece` repeated, with `tail` after them.
std::string luxTtsBenchRun(const std::string& piece, const std::string& tail) {
    std::string text;
    while (text.size() + piece.size() <= 10'000) text += piece;
    return text + tail;
}

// The number steps see each run once per step, however long it is and wherever their "%", "/",
// "." or suffix is missing; a line of "1"s is read digit by digit.
void BM_LuxTtsPhonemizeLongDigitRuns(benchmark::State& state, const std::string& text) {
    static const coravox::LuxTtsG2p g2p;
    std::size_t length = 0;
    for (auto _ : state) {
        const std::string phonemes = g2p.phonemize(text);
        length = phonemes.size();
        benchmark::DoNotOptimize(phonemes.data());
    }
    state.counters["text_bytes"] = static_cast<double>(text.size());
    state.counters["phoneme_bytes"] = static_cast<double>(length);
}
BENCHMARK_CAPTURE(BM_LuxTtsPhonemizeLongDigitRuns, digits, luxTtsBenchRun("1", ""))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LuxTtsPhonemizeLongDigitRuns, digits_then_percent, luxTtsBenchRun("1", " up 5%"))
   ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LuxTtsPhonemizeLongDigitRuns, commas_and_points_then_percent, luxTtsBenchRun("1,2.", " 5%"))
   ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LuxTtsPhonemizeLongDigitRuns, commas, luxTtsBenchRun("12,", ""))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LuxTtsPhonemizeLongDigitRuns, points, luxTtsBenchRun("1.", ""))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LuxTtsPhonemizeLongDigitRuns, slashes, luxTtsBenchRun("12/", ""))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LuxTtsPhonemizeLongDigitRuns, money, luxTtsBenchRun("$1", ""))->Unit(benchmark::kMillisecond);

}  // namespace
