#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/free_models.h"
#include "engine/tts-frontend/testing/sentencepiece_model_writer.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_frame_stream.h"
#include "engine/tts-pocket/pocket_tts_generation_step.h"
#include "engine/tts-pocket/pocket_tts_kv_cache.h"
#include "engine/tts-pocket/pocket_tts_latent_sampling.h"
#include "engine/tts-pocket/pocket_tts_model_keys.h"
#include "engine/tts-pocket/pocket_tts_records.h"
#include "engine/tts-pocket/pocket_tts_streaming_generator.h"
#include "engine/tts-pocket/pocket_tts_text_chunking.h"
#include "engine/tts-pocket/testing/pocket_tts_described_models.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_frame_models.h"
#include "platform/ml/model_description.h"
#include "tests/support/temp_dir.h"

// PocketTTS generation over networks that cost nothing: the flow-LM step and the conditioning
// model hand back the same zero caches and positions on every call (so the cache never fills),
// the step's end-of-speech logit stays at -10, the flow decoder returns a fixed latent, and the
// Mimi decoder hands back zero audio and its 24 states in the real names and pairing. What is
// timed is our side of each 80 ms frame: the step's inputs and cache adoption, the noise, the
// Mimi state exchange, the sample copy and the latent fed back.
namespace {

namespace synth = coravox::PocketTtsSynthesizer;
using coravox::PocketTtsLayerKeys;
using coravox::PocketTtsMimiKeys;
using platform::ml::MultiArray;

constexpr std::int64_t kSteps = 1000;
constexpr std::int64_t kLayers = 6;
constexpr float kTemperature = 0.7f;

struct FreePocketModels {
    FreePocketModels() {
        const auto fill = [](const std::string& name, MultiArray& array) {
            if (name == "eos_logit") array.dataAs<float>()[0] = -10.0f;
        };
        const testsupport::SyntheticModel stepLike(coravox::pockettest::layerModelDescription(kLayers, true), {});
        auto condDescription = coravox::pockettest::layerModelDescription(kLayers, false);
        condDescription.inputDescriptionsByName = platform::ml::describe({platform::ml::multiArrayFeature(
            "conditioning", {1, 1, 1024}, platform::ml::MultiArrayDataType::float32)});
        const testsupport::SyntheticModel condLike(std::move(condDescription), {});
        const testsupport::SyntheticModel mimiLike(coravox::pockettest::mimiDecoderDescription(), {});
        step = benchsupport::freeCopyOf(stepLike, fill);
        cond = benchsupport::freeCopyOf(condLike);
        mimi = benchsupport::freeCopyOf(mimiLike);
        flow = coravox::pockettest::makeToyFlowDecoder();
        stepKeys = PocketTtsLayerKeys::discover(step->modelDescription(), true, kLayers, "flowlm_step");
        condKeys = PocketTtsLayerKeys::discover(cond->modelDescription(), false, kLayers, "cond_step");
        mimiKeys = PocketTtsMimiKeys::discover(mimi->modelDescription());
        bosEmbedding.assign(32, 0.5f);
    }

    synth::MimiState freshMimiState() const {
        testsupport::TempDir noFiles;
        return synth::initialMimiState(noFiles.path(), mimiKeys);
    }

    std::shared_ptr<testsupport::SyntheticModel> step, cond, mimi, flow;
    PocketTtsLayerKeys stepKeys, condKeys;
    PocketTtsMimiKeys mimiKeys;
    std::vector<float> bosEmbedding;
};

// The frame loop alone: flow-LM step, flow decode, Mimi decode and the latent fed back.
void BM_PocketTtsGenerationSteps(benchmark::State& state) {
    const FreePocketModels models;
    const MultiArray bos = synth::bosEmbeddingArray(models.bosEmbedding);
    coravox::SeededRNG rng(42);
    synth::MimiState mimiState = models.freshMimiState();
    synth::KVCacheState cache = synth::emptyKVState(kLayers, false);
    std::size_t samples = 0;
    for (auto _ : state) {
        MultiArray input = synth::nanLatentArray();
        for (std::int64_t s = 0; s < kSteps; ++s) {
            auto [hidden, eos] = synth::runFlowLMStep(input, bos, cache, *models.step, models.stepKeys);
            benchmark::DoNotOptimize(eos);
            const auto latent = synth::flowDecode(hidden, *models.flow, kTemperature, rng);
            const auto audio = synth::decodeMimi(latent, mimiState, *models.mimi, models.mimiKeys);
            samples += audio.size();
            input = synth::latentInputArray(latent);
        }
    }
    benchmark::DoNotOptimize(samples);
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(kSteps),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_PocketTtsGenerationSteps)->Unit(benchmark::kMillisecond);

// The whole generator: two chunks of 500 frames each (38 words give a frame limit of 500), each
// conditioned on its tokens first, every frame yielded into the stream and read back.
void BM_PocketTtsStreamingGeneratorRun(benchmark::State& state) {
    const FreePocketModels models;
    using coravox::spmtest::modelBytes;
    const auto tokenizerBytes = modelBytes({{"\u2581two", -1.0f, 1}, {"\u2581", -3.0f, 1}, {"t", -4.0f, 1},
                                            {"w", -4.0f, 1}, {"o", -4.0f, 1}});
    std::string text = "two";
    for (int i = 1; i < 38; ++i) text += " two";
    const std::vector<synth::TextChunk> chunks{{text, true}, {text, true}};
    std::size_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        coravox::PocketTtsConstantsBundle constants{models.bosEmbedding, std::vector<float>(5 * 1024, 0.25f),
                                                    coravox::SentencePieceTokenizer(tokenizerBytes), std::nullopt};
        synth::StreamingGenerator generator(std::move(constants), coravox::PocketTtsVoiceData{}, chunks, kTemperature,
                                            models.cond, models.cond, false, models.step, models.flow, models.mimi,
                                            models.condKeys, std::nullopt, models.stepKeys, models.mimiKeys,
                                            models.freshMimiState(), synth::bosEmbeddingArray(models.bosEmbedding),
                                            42, 2, coravox::PocketTtsLanguage::english);
        auto pair = synth::makeFrameStreamPair();
        state.ResumeTiming();
        generator.run(pair.continuation);
        while (auto frame = pair.stream.next()) frames += 1;
    }
    if (frames != static_cast<std::size_t>(kSteps) * state.iterations()) {
        state.SkipWithError("the generator did not yield 1,000 frames per run");
    }
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(kSteps),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_PocketTtsStreamingGeneratorRun)->Unit(benchmark::kMillisecond);

// Chunk planning over 200 KB of text: ordinary sentences, then periods that end no sentence (an
// initial, a version number), which make one sentence of the whole text. Goal: the last two
// within twice the time of the first.
void BM_PocketTtsChunkText(benchmark::State& state) {
    static const std::string_view units[] = {"The quick brown fox jumps over the lazy dog. ", "A. ", "v1.5 "};
    const std::string_view unit = units[state.range(0)];
    std::string text;
    while (text.size() < 200 * 1024) text += unit;
    // One piece per printable ASCII character, as the planner's tests use.
    std::vector<coravox::spmtest::ModelPiece> pieces{{"<unk>", 0.0f, 2}, {"\u2581", -1.0f, 1}};
    for (char c = '!'; c <= '~'; ++c) pieces.push_back({std::string(1, c), -1.0f, 1});
    for (auto& piece : coravox::spmtest::allBytePieces()) pieces.push_back(piece);
    const coravox::SentencePieceTokenizer tokenizer(coravox::spmtest::modelBytes(pieces));
    constexpr std::int64_t voicePosition = 126;
    const std::int64_t budget = synth::effectiveMaxTokens(coravox::PocketTtsConstants::maxTokensPerChunk, voicePosition);
    std::size_t chunks = 0;
    for (auto _ : state) {
        chunks += synth::chunkText(text, tokenizer, budget,
                                   std::min(budget, coravox::PocketTtsConstants::preferredTokensPerChunk),
                                   voicePosition, coravox::PocketTtsLanguage::english)
                      .size();
    }
    benchmark::DoNotOptimize(chunks);
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_PocketTtsChunkText)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
