// A pasted run of letters, one piece for the merge loop, against the three BPE tokenizers: the
// floor that refuses a text certainly over its token budget, and the encoding it spares (quadratic
// in the run's length for the multilingual merge loop, n log n for the byte-level one). Goal:
// refusing a 32,000-character run takes under 10 ms in each family.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/tts-chatterbox/chatterbox_tokenizer.h"
#include "engine/tts-frontend/byte_level_bpe_tokenizer.h"
#include "engine/tts-neutts/neutts_prompt.h"
#include "engine/tts-neutts/testing/neutts_tokenizer_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using json = nlohmann::json;

std::string bpeBenchLetterRun(std::int64_t length) {
    std::string run;
    while (static_cast<std::int64_t>(run.size()) < length) run += "thequickbrown";
    run.resize(static_cast<std::size_t>(length));
    return run;
}

// Merges that fire all over the run, so the merge loop does real work.
const std::vector<std::pair<std::string, std::string>>& bpeBenchMerges() {
    static const std::vector<std::pair<std::string, std::string>> merges = {
        {"t", "h"}, {"th", "e"}, {"q", "u"}, {"qu", "i"}, {"c", "k"}, {"b", "r"}, {"o", "w"}, {"ow", "n"},
    };
    return merges;
}

// A multilingual tokenizer of single letters, the merges above and the language tag.
std::shared_ptr<const coravox::ChatterboxTokenizer> bpeBenchMultilingual() {
    static const testsupport::TempDir dir;
    static const std::shared_ptr<const coravox::ChatterboxTokenizer> tokenizer = [] {
        json vocab = json::object();
        std::int64_t id = 0;
        vocab["[UNK]"] = id++;
        for (char c = 'a'; c <= 'z'; ++c) vocab[std::string(1, c)] = id++;
        json merges = json::array();
        for (const auto& [left, right] : bpeBenchMerges()) {
            merges.push_back(left + " " + right);
            vocab[left + right] = id++;
        }
        const json root = {{"model", {{"vocab", vocab}}},
                           {"merges", merges},
                           {"added_tokens", json::array({json{{"id", id}, {"content", "[en]"}}})}};
        testsupport::writeFile(dir.path() / "tokenizer.json", root.dump());
        return std::make_shared<const coravox::ChatterboxTokenizer>(dir.path() / "tokenizer.json");
    }();
    return tokenizer;
}

// The NeuTTS test tokenizer: byte symbols, a few merges and the prompt's special tokens.
std::shared_ptr<const coravox::ByteLevelBpeTokenizer> bpeBenchByteLevel() {
    static const std::shared_ptr<const coravox::ByteLevelBpeTokenizer> tokenizer =
        coravox::ByteLevelBpeTokenizer::fromDocument(coravox::neuttstest::neuTtsTokenizerDocument());
    return tokenizer;
}

void BM_MultilingualFloorOfALetterRun(benchmark::State& state) {
    const auto tokenizer = bpeBenchMultilingual();
    const std::string run = bpeBenchLetterRun(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(tokenizer->minimumTokenCount(run, "en"));
}
BENCHMARK(BM_MultilingualFloorOfALetterRun)->Arg(32000)->Unit(benchmark::kMillisecond);

void BM_MultilingualEncodeOfALetterRun(benchmark::State& state) {
    const auto tokenizer = bpeBenchMultilingual();
    const std::string run = bpeBenchLetterRun(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(tokenizer->encode(run, "en"));
}
BENCHMARK(BM_MultilingualEncodeOfALetterRun)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_ByteLevelFloorOfALetterRun(benchmark::State& state) {
    const auto tokenizer = bpeBenchByteLevel();
    const std::string run = bpeBenchLetterRun(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(tokenizer->minimumTokenCount(run));
}
BENCHMARK(BM_ByteLevelFloorOfALetterRun)->Arg(32000)->Unit(benchmark::kMillisecond);

void BM_ByteLevelEncodeOfALetterRun(benchmark::State& state) {
    const auto tokenizer = bpeBenchByteLevel();
    const std::string run = bpeBenchLetterRun(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(tokenizer->encode(run));
}
BENCHMARK(BM_ByteLevelEncodeOfALetterRun)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

// The NeuTTS test tokenizer with one 64-byte symbol, a run of "=" built up by doubling merges, as
// large byte-level vocabularies hold for rules and separators: the length floor then lets long
// letter runs through to the merge loop. Goal: 48,000 letters encoded in at most 100 ms.
std::shared_ptr<const coravox::ByteLevelBpeTokenizer> bpeBenchByteLevelWithLongSymbol() {
    static const std::shared_ptr<const coravox::ByteLevelBpeTokenizer> tokenizer = [] {
        json document = coravox::neuttstest::neuTtsTokenizerDocument();
        json& vocab = document["model"]["vocab"];
        json& merges = document["model"]["merges"];
        std::int64_t id = 1'000'000;
        for (std::size_t length = 2; length <= 64; length *= 2) {
            vocab[std::string(length, '=')] = id++;
            merges.push_back(std::string(length / 2, '=') + " " + std::string(length / 2, '='));
        }
        return coravox::ByteLevelBpeTokenizer::fromDocument(document);
    }();
    return tokenizer;
}

void BM_ByteLevelEncodeWithALongSymbol(benchmark::State& state) {
    const auto tokenizer = bpeBenchByteLevelWithLongSymbol();
    const std::string run = bpeBenchLetterRun(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(tokenizer->encode(run));
}
BENCHMARK(BM_ByteLevelEncodeWithALongSymbol)->Arg(48000)->Unit(benchmark::kMillisecond);

// The whole refusal of a NeuTTS prompt: normalisation, the special tokens and the floor.
void BM_NeuTtsPromptRefusesALetterRun(benchmark::State& state) {
    const auto tokenizer = bpeBenchByteLevel();
    const std::string run = bpeBenchLetterRun(state.range(0));
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(coravox::NeuTtsPrompt::build(*tokenizer, run, {1}, "hello", "neutral"));
            state.SkipWithError("the run was not refused");
            break;
        } catch (const coravox::NeuTtsPrompt::PromptError&) {
        }
    }
}
BENCHMARK(BM_NeuTtsPromptRefusesALetterRun)->Arg(32000)->Unit(benchmark::kMillisecond);

}  // namespace
