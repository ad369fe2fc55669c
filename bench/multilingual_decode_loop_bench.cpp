#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "engine/multilingual/testing/multilingual_scripted_encoders.h"
#include "engine/multilingual/testing/streaming_nemotron_multilingual_asr_manager_probe.h"
#include "platform/ml/model_description.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

// The per-frame decode loop of the multilingual stream over networks that cost nothing: the chunk's
// encoder frames are parked as a prefetch leaves them, and the fused decoder (B1) writes two or
// three logits into its output buffer per step. What is timed is the loop's own work: the frame
// copies, the token inputs, the prediction seam, the (biased) arg-max over the 13,088 logits and
// the bookkeeping of the emitted tokens.
namespace {

using coravox::StreamingNemotronMultilingualAsrManager;
using Probe = coravox::StreamingNemotronMultilingualAsrManagerProbe;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

constexpr std::int64_t kFrames = 14;  // one 1.12 s chunk
constexpr std::int64_t kPieces = 13087;
constexpr std::int64_t kBlank = kPieces;

std::string benchSyllables(std::int64_t i) {
    static const std::string consonants = "bdfgklmnprstvz";
    static const std::string vowels = "aeiou";
    auto syllable = [](std::int64_t n) {
        return std::string{consonants[static_cast<std::size_t>(n % 14)], vowels[static_cast<std::size_t>(n / 14 % 5)]};
    };
    std::string text = syllable(i % 70) + syllable(i / 70 % 70);
    if (i >= 4900) text += syllable(i / 4900 % 70);
    return text;
}

// Even ids begin a word, odd ones continue one.
std::string benchPiece(std::int64_t id) { return (id % 2 == 0 ? "\u2581" : "") + benchSyllables(id); }

// The emitted word pieces: each begins one of the terms.
constexpr std::int64_t kFirstWord = 1000;
constexpr std::int64_t kSecondWord = 2000;

// B1 with the real names and shapes. Frames whose index (element 0 of the encoder column) is a
// multiple of four say a word, the two words in turn; every other step is a blank.
std::shared_ptr<testsupport::SyntheticModel> freeDecoderJoint(const coravox::NemotronMultilingualStreamingConfig& config) {
    using platform::ml::multiArrayFeature;
    const MultiArray::Shape state{config.decoderLayers, 1, config.decoderHidden};
    const std::int64_t logitsCount = config.vocabSize + 1;
    platform::ml::ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe({
        multiArrayFeature("token", {1, 1}, MultiArrayDataType::int32),
        multiArrayFeature("token_length", {1}, MultiArrayDataType::int32),
        multiArrayFeature("h_in", state, MultiArrayDataType::float32),
        multiArrayFeature("c_in", state, MultiArrayDataType::float32),
        multiArrayFeature("encoder", {1, config.encoderDim, 1}, MultiArrayDataType::float32),
    });
    description.outputDescriptionsByName = platform::ml::describe({
        multiArrayFeature("logits", {1, 1, 1, logitsCount}, MultiArrayDataType::float32),
        multiArrayFeature("h_out", state, MultiArrayDataType::float32),
        multiArrayFeature("c_out", state, MultiArrayDataType::float32),
    });
    auto h = std::make_shared<MultiArray>(state, MultiArrayDataType::float32);
    auto c = std::make_shared<MultiArray>(state, MultiArrayDataType::float32);
    return std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [h, c, logitsCount](const platform::ml::FeatureProvider& input,
                                                     platform::ml::ModelState*, platform::ml::PredictionContext& out) {
            const auto last = static_cast<std::int64_t>(testsupport::inputArray(input, "token").dataAs<std::int32_t>()[0]);
            const auto frame = static_cast<std::int64_t>(testsupport::inputArray(input, "encoder").dataAs<float>()[0]);
            const std::int64_t word = frame / 4 % 2 == 0 ? kFirstWord : kSecondWord;
            const std::int64_t token = frame % 4 == 0 && last != word ? word : kBlank;
            MultiArray logits = out.makeOutput("logits", {1, 1, 1, logitsCount}, MultiArrayDataType::float32);
            float* values = logits.dataAs<float>();  // the caller's buffer: only what changes is written
            values[kFirstWord] = 0;
            values[kSecondWord] = 0;
            values[kBlank] = 0;
            values[token] = 10;
            out.setOutput("logits", std::move(logits));
            out.setOutput("h_out", *h);
            out.setOutput("c_out", *c);
        });
}

struct LoopBench {
    testsupport::TempDir folder;
    coravox::NemotronMultilingualStreamingConfig config;
    StreamingNemotronMultilingualAsrManager manager;
    MultiArray encoded{{1, 1024, kFrames}, MultiArrayDataType::float32};
    std::vector<float> samples = std::vector<float>(17920, 0.0f);

    explicit LoopBench(bool biased) {
        std::unordered_map<std::int64_t, std::string> vocabulary;
        std::string json = "{";
        for (std::int64_t id = 0; id < kPieces; ++id) {
            vocabulary[id] = benchPiece(id);
            json += (id ? ", \"" : "\"") + std::to_string(id) + "\": \"" + vocabulary[id] + "\"";
        }
        json += "}";
        testsupport::writeFile(folder.path() / "tokenizer.json", json);

        Probe::Models models;
        coravox::multilingualencodertest::EncoderScript encoder;  // never run: the frames are parked
        encoder.framesPerChunk = kFrames;
        models.encoder = coravox::multilingualencodertest::makeScriptedEncoder(config, encoder).model;
        models.decoderJoint = freeDecoderJoint(config);
        models.tokenizer = coravox::NemotronMultilingualTokenizer::make(folder.path() / "tokenizer.json", {});
        manager.loadFromShared(Probe::makeShared(std::move(models), false, config));

        if (biased) {
            // Forty two-piece terms; the two spoken words begin two of them.
            std::vector<coravox::CustomVocabularyTerm> terms;
            for (std::int64_t id = kFirstWord; terms.size() < 40; id += 50) {
                terms.emplace_back(benchSyllables(id) + benchSyllables(id + 1));
            }
            Probe::setVocabularyBias(manager, coravox::NemotronVocabularyBias::make(terms, vocabulary));
        }
        for (std::int64_t t = 0; t < kFrames; ++t) encoded.setValue({0, 0, t}, static_cast<double>(t));
    }
};

void BM_MultilingualDecodeLoopB1(benchmark::State& state) {
    LoopBench bench(state.range(0) != 0);
    std::int64_t chunks = 0;
    for (auto _ : state) {
        Probe::setPrefetched(bench.manager, bench.encoded, std::nullopt);
        bench.manager.decodeChunk(bench.samples);
        if (++chunks % 256 == 0) Probe::clearTokens(bench.manager);
    }
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
    state.SetLabel(state.range(0) ? "with a bias" : "without a bias");
}
BENCHMARK(BM_MultilingualDecodeLoopB1)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
