// One rescoring of a 150-word transcript over 60 s of precomputed CTC frames (80 ms each)
// against 100 and 1,000 terms, as a boosting session runs it after the spotter. Three forms
// side by side: the term-centric pass that every session uses (each term walked over the
// words), and the word-centric pass looking each word up by scanning the vocabulary or through
// the BK-tree. The model is the tests' letter CTC model (the boundary and 26 letters, so a
// term of n letters is n + 1 tokens); about a fifth of the words are terms misheard by one edit.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/made_up_words.h"

#include "engine/vocabulary/rescorer/testing/letter_ctc_fixture.h"
#include "engine/vocabulary/rescorer/vocabulary_rescorer.h"
#include "engine/vocabulary/terms/bk_tree.h"
#include "engine/vocabulary/terms/context_biasing_constants.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace coravox;

constexpr std::size_t kWords = 150;
constexpr double kAudioSeconds = 60.0;
constexpr double kFrameSeconds = 0.08;
constexpr double kMarginSeconds = 0.5;


std::vector<CustomVocabularyTerm> termsOf(std::size_t count) {
    std::mt19937 random(static_cast<std::uint32_t>(count));
    std::vector<CustomVocabularyTerm> terms;
    while (terms.size() < count) {
        std::string text = madeUpWord(random);
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
        auto ids = boostingtest::letterIds(text);
        terms.emplace_back(std::move(text), std::nullopt, std::nullopt, std::nullopt, std::move(ids));
    }
    return terms;
}

// Everyday words with, every fifth word or so, a term with one letter changed.
std::vector<std::string> transcriptWords(const std::vector<CustomVocabularyTerm>& terms) {
    static const char* const common[] = {"the",     "meeting", "project", "we",     "should", "send",   "report",
                                         "tomorrow", "about",  "budget",  "review", "with",   "team",   "after",
                                         "lunch",   "please",  "check",   "numbers", "again", "because", "client",
                                         "asked",   "for",     "changes", "before", "friday", "morning"};
    std::mt19937 random(150);
    std::uniform_int_distribution<std::size_t> word(0, std::size(common) - 1);
    std::uniform_int_distribution<std::size_t> term(0, terms.size() - 1);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::bernoulli_distribution misheard(0.2);
    std::vector<std::string> words;
    while (words.size() < kWords) {
        if (!misheard(random)) {
            words.emplace_back(common[word(random)]);
            continue;
        }
        std::string text = terms[term(random)].textLowercased;
        std::uniform_int_distribution<std::size_t> at(1, text.size() - 1);
        text[at(random)] = static_cast<char>(letter(random));
        words.push_back(std::move(text));
    }
    return words;
}

// Each word in its 0.4 s, one token per letter, the boundary folded into the first.
std::vector<TokenTiming> timingsOf(const std::vector<std::string>& words) {
    std::vector<TokenTiming> timings;
    const double slot = kAudioSeconds / static_cast<double>(words.size());
    for (std::size_t w = 0; w < words.size(); ++w) {
        const double step = slot * 0.8 / static_cast<double>(words[w].size());
        for (std::size_t i = 0; i < words[w].size(); ++i) {
            const double start = static_cast<double>(w) * slot + static_cast<double>(i) * step;
            timings.push_back({(i == 0 ? "\u2581" : "") + words[w].substr(i, 1), 0, start, start + step, 0.9f});
        }
    }
    return timings;
}

// Peaky frames: mostly blank, some a likely letter, the rest spread thin; normalised rows.
LogProbFrames framesOf() {
    std::mt19937 random(60);
    std::uniform_real_distribution<float> noise(0.0f, 1.0f);
    std::uniform_int_distribution<std::int64_t> token(1, boostingtest::kLetterBlank - 1);
    const auto count = static_cast<std::size_t>(kAudioSeconds / kFrameSeconds);
    LogProbFrames frames(count, std::vector<float>(boostingtest::kLetterColumns));
    for (auto& row : frames) {
        float sum = 0;
        for (auto& value : row) sum += value = 0.01f + 0.05f * noise(random);
        const std::size_t peak = noise(random) < 0.6f ? static_cast<std::size_t>(boostingtest::kLetterBlank)
                                                      : static_cast<std::size_t>(token(random));
        row[peak] += 2.0f;
        sum += 2.0f;
        for (auto& value : row) value = std::log(value / sum);
    }
    return frames;
}

enum class Search { termCentric, wordScan, wordTree };

struct Inputs {
    std::unique_ptr<VocabularyRescorer> rescorer;
    std::string transcript;
    std::vector<TokenTiming> timings;
    LogProbFrames frames;
    float minSimilarity = 0;
};

const Inputs& inputsFor(Search search, std::size_t termCount) {
    static std::map<std::pair<int, std::size_t>, Inputs> cache;
    auto& inputs = cache[{static_cast<int>(search), termCount}];
    if (inputs.rescorer) return inputs;

    static testsupport::TempDir folder;
    testsupport::writeFile(folder.path() / "tokenizer.json", boostingtest::letterTokenizerJson());
    CustomVocabularyContext vocabulary;
    vocabulary.terms = termsOf(termCount);
    VocabularyRescorer rescorer =
        VocabularyRescorer::create(CtcKeywordSpotter(CtcModels{}, boostingtest::kLetterBlank), vocabulary,
                                   VocabularyRescorer::Config::defaultConfig(), folder.path());
    if (search != Search::termCentric) rescorer.useBKTree = true;
    if (search == Search::wordTree) rescorer.bkTree.emplace(vocabulary.terms);
    inputs.rescorer = std::make_unique<VocabularyRescorer>(std::move(rescorer));

    const std::vector<std::string> words = transcriptWords(vocabulary.terms);
    for (const auto& word : words) inputs.transcript += (inputs.transcript.empty() ? "" : " ") + word;
    inputs.timings = timingsOf(words);
    inputs.frames = framesOf();
    inputs.minSimilarity = std::max(
        ContextBiasingConstants::rescorerConfig(static_cast<std::int64_t>(termCount)).minSimilarity,
        vocabulary.minSimilarity);
    return inputs;
}

void rescore(benchmark::State& state, Search search) {
    const Inputs& inputs = inputsFor(search, static_cast<std::size_t>(state.range(0)));
    std::size_t replacements = 0;
    for (auto _ : state) {
        const auto output = inputs.rescorer->ctcTokenRescore(inputs.transcript, inputs.timings, inputs.frames,
                                                             kFrameSeconds, 4.5f, kMarginSeconds, inputs.minSimilarity);
        replacements = output.replacements.size();
        benchmark::DoNotOptimize(output);
    }
    state.counters["replacements"] = static_cast<double>(replacements);
}

void BM_TermCentric(benchmark::State& state) { rescore(state, Search::termCentric); }
void BM_WordCentricScan(benchmark::State& state) { rescore(state, Search::wordScan); }
void BM_WordCentricBKTree(benchmark::State& state) { rescore(state, Search::wordTree); }

BENCHMARK(BM_TermCentric)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordCentricScan)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordCentricBKTree)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
