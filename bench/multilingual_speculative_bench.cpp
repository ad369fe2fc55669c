/*
 * Measures the multilingual chunk decoder on one scripted minute, with its windowed route switched
 * on or off through an environment setting. The synthetic networks hold no weights: they read the
 * frame index from element 0 of each frame and the last token from their other input, and answer
 * by one shared rule, so both routes get the same script. Each network bumps its own counter as it
 * runs. A first pass outside the timing yields the call counts, then whole passes are timed.
 * Within a pass, the frames of a chunk have to be parked before that chunk is decoded.
 */
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/foundation/system/environment.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "engine/multilingual/testing/multilingual_scripted_encoders.h"
#include "engine/multilingual/testing/streaming_nemotron_multilingual_asr_manager_probe.h"
#include "platform/ml/model_description.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

// Sixty seconds of mostly blank speech (54 chunks of 1.12 s, 14 frames each, a word every 140 or
// every 50 frames) through both routes of the multilingual chunk decoder, over networks that cost next to
// nothing: the per-frame loop (one fused decoder and joint per frame and symbol) and the windowed
// route (one decoder and one batched joint per window of K = 8 frames, the fused model only for
// the frames that speak). Counted: the model calls per minute of audio; timed: our own work per
// chunk (frame copies, batch filling, the arg-max over 13,088 logits per row, the bookkeeping).
namespace {

using coravox::StreamingNemotronMultilingualAsrManager;
using Probe = coravox::StreamingNemotronMultilingualAsrManagerProbe;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::multiArrayFeature;

// At 1.12 s a chunk, 54 chunks are 60.48 s, and 54 * 14 = 756 frames, so the frame indices run
// from 0 to 755.
constexpr std::int64_t kSpecBenchFrames = 14;
constexpr std::int64_t kSpecBenchChunks = 54;
constexpr std::int64_t kSpecBenchWindow = 8;
constexpr std::int64_t kSpecBenchPieces = 13087;
// The blank is the id right after the last piece, 13087. Logits rows are sized config.vocabSize +
// 1, so the config must give at least 13,088 entries for a write at this index to stay inside the
// row.
constexpr std::int64_t kSpecBenchBlank = kSpecBenchPieces;
// The two words must have different ids: the script tells a new word from the one just said by
// comparing the id with the last token.
constexpr std::int64_t kSpecBenchFirstWord = 1000;
constexpr std::int64_t kSpecBenchSecondWord = 2000;
// Floats in one projected frame, and so the distance between the starts of two rows in the batched
// joint's input.
constexpr std::int64_t kSpecBenchWidth = 640;

// A word on every `spacing`-th frame, the two words in turn (not twice in a row), blank elsewhere.
std::int64_t specBenchToken(std::int64_t frame, std::int64_t last, std::int64_t spacing) {
    // With a spacing of 50, frame 100 gives 100 / 50 = 2, which is even, so the first word is due;
    // frame 150 gives 3 and the second word.
    const std::int64_t word = frame / spacing % 2 == 0 ? kSpecBenchFirstWord : kSpecBenchSecondWord;
    // Comparing with the last token ends a frame after one word. Frame 100 with last = 2000
    // answers 1000; asked again with last = 1000 it answers blank, and the decoder can move on.
    // Both spacings put an even number of words in a pass (6 or 16), so a pass ends on the second
    // word and frame 0 can speak again in the next.
    return frame % spacing == 0 && last != word ? word : kSpecBenchBlank;
}

// The model callbacks hold this through a shared pointer, so the counters live as long as any of
// the models or the bench does.
struct SpecBenchCalls {
    std::atomic<std::int64_t> decoder{0}, batchedJoint{0}, decoderJoint{0};
};

// Writes a one-hot row of logits into a buffer that is the same array at every call: only the
// entries that may have changed are touched.
void specBenchLogits(float* row, std::int64_t token) {
    // The token must be one of these three ids. The 10 written by one call is then cleared by the
    // next, and the arg-max finds a single peak without 13,088 writes per row.
    row[kSpecBenchFirstWord] = 0;
    row[kSpecBenchSecondWord] = 0;
    row[kSpecBenchBlank] = 0;
    row[token] = 10;
}

// Owns what a pass needs: the tokenizer folder, the counters, the loaded manager and the frames of
// all chunks. Everything is built in the constructor, so stream() can be repeated without setup
// cost.
struct SpecBench {
    testsupport::TempDir folder;
    coravox::NemotronMultilingualStreamingConfig config;
    std::shared_ptr<SpecBenchCalls> calls = std::make_shared<SpecBenchCalls>();
    std::unique_ptr<StreamingNemotronMultilingualAsrManager> manager;
    // Two parallel lists with one entry per chunk, holding the same frame indices in the two
    // layouts that the fused model and the batched joint read.
    std::vector<MultiArray> encoded, projections;
    // One chunk of silence: 1.12 s at 16 kHz is 17,920 samples. The content has no influence on
    // the tokens, which come from the parked frames.
    std::vector<float> samples = std::vector<float>(17920, 0.0f);

    SpecBench(bool speculative, std::int64_t spacing) {
        std::string json = "{";
        for (std::int64_t id = 0; id < kSpecBenchPieces; ++id) {
            // Builds entries such as "1000": "▁p1000". The separator goes before each entry but
            // the first, so no trailing comma is left; the leading marker makes each piece a word
            // of its own.
            json += (id ? ", \"" : "\"") + std::to_string(id) + "\": \"\u2581p" + std::to_string(id) + "\"";
        }
        testsupport::writeFile(folder.path() / "tokenizer.json", json + "}");

        const MultiArray::Shape state{config.decoderLayers, 1, config.decoderHidden};
        const std::int64_t logitsCount = config.vocabSize + 1;
        // The same two state arrays are handed out at every step. The script depends on the token
        // and the frame alone, so no recurrent state has to be computed.
        auto h = std::make_shared<MultiArray>(state, MultiArrayDataType::float32);
        auto c = std::make_shared<MultiArray>(state, MultiArrayDataType::float32);
        // Shared by the plain decoder and the fused model, which takes these four inputs plus one
        // encoder column.
        const auto tokenInputs = std::vector{multiArrayFeature("token", {1, 1}, MultiArrayDataType::int32),
                                             multiArrayFeature("token_length", {1}, MultiArrayDataType::int32),
                                             multiArrayFeature("h_in", state, MultiArrayDataType::float32),
                                             multiArrayFeature("c_in", state, MultiArrayDataType::float32)};

        platform::ml::ModelDescription decoder;
        decoder.inputDescriptionsByName = platform::ml::describe(tokenInputs);
        decoder.outputDescriptionsByName = platform::ml::describe(
            {multiArrayFeature("decoder_out", {1, config.decoderHidden, 1}, MultiArrayDataType::float32),
             multiArrayFeature("h_out", state, MultiArrayDataType::float32),
             multiArrayFeature("c_out", state, MultiArrayDataType::float32)});
        const std::int64_t hidden = config.decoderHidden;
        auto decoderModel = std::make_shared<testsupport::SyntheticModel>(
            std::move(decoder), [calls = calls, h, c, hidden](const platform::ml::FeatureProvider& input,
                                                              platform::ml::ModelState*,
                                                              platform::ml::PredictionContext& out) {
                ++calls->decoder;
                MultiArray column = out.makeOutput("decoder_out", {1, hidden, 1}, MultiArrayDataType::float32);
                // Passes the token id through the decoder output, where the batched joint picks it
                // up as the last token. Ids up to 13087 are exact in a float.
                column.dataAs<float>()[0] =
                    static_cast<float>(testsupport::inputArray(input, "token").dataAs<std::int32_t>()[0]);
                out.setOutput("decoder_out", std::move(column));
                out.setOutput("h_out", *h);
                out.setOutput("c_out", *c);
            });

        platform::ml::ModelDescription batched;
        batched.inputDescriptionsByName = platform::ml::describe(
            {multiArrayFeature("encoder_proj", {1, kSpecBenchWindow, kSpecBenchWidth}, MultiArrayDataType::float32),
             multiArrayFeature("decoder", {1, config.decoderHidden, 1}, MultiArrayDataType::float32)});
        batched.outputDescriptionsByName = platform::ml::describe(
            {multiArrayFeature("logits", {1, kSpecBenchWindow, 1, logitsCount}, MultiArrayDataType::float32)});
        auto batchedModel = std::make_shared<testsupport::SyntheticModel>(
            std::move(batched), [calls = calls, logitsCount, spacing](const platform::ml::FeatureProvider& input,
                                                                      platform::ml::ModelState*,
                                                             platform::ml::PredictionContext& out) {
                ++calls->batchedJoint;
                const float* rows = testsupport::inputArray(input, "encoder_proj").dataAs<float>();
                // One decoder column serves all eight rows, so each row is answered as if this
                // token were still the last one, even when an earlier row of the window speaks.
                const auto last = static_cast<std::int64_t>(testsupport::inputArray(input, "decoder").dataAs<float>()[0]);
                MultiArray logits =
                    out.makeOutput("logits", {1, kSpecBenchWindow, 1, logitsCount}, MultiArrayDataType::float32);
                float* values = logits.dataAs<float>();
                for (std::int64_t j = 0; j < kSpecBenchWindow; ++j) {
                    // Row j starts at j * 640, so row 3 has its frame index at float 1920. The
                    // constructor stores the index there, in element 0 of the projected frame.
                    const auto frame = static_cast<std::int64_t>(rows[j * kSpecBenchWidth]);
                    specBenchLogits(values + j * logitsCount, specBenchToken(frame, last, spacing));
                }
                out.setOutput("logits", std::move(logits));
            });

        platform::ml::ModelDescription fused;
        // A copy, since the encoder input is added for the fused model only.
        auto fusedInputs = tokenInputs;
        fusedInputs.push_back(multiArrayFeature("encoder", {1, config.encoderDim, 1}, MultiArrayDataType::float32));
        fused.inputDescriptionsByName = platform::ml::describe(fusedInputs);
        fused.outputDescriptionsByName =
            platform::ml::describe({multiArrayFeature("logits", {1, 1, 1, logitsCount}, MultiArrayDataType::float32),
                                    multiArrayFeature("h_out", state, MultiArrayDataType::float32),
                                    multiArrayFeature("c_out", state, MultiArrayDataType::float32)});
        auto fusedModel = std::make_shared<testsupport::SyntheticModel>(
            std::move(fused), [calls = calls, h, c, logitsCount, spacing](const platform::ml::FeatureProvider& input,
                                                                 platform::ml::ModelState*,
                                                                 platform::ml::PredictionContext& out) {
                ++calls->decoderJoint;
                const auto last =
                    static_cast<std::int64_t>(testsupport::inputArray(input, "token").dataAs<std::int32_t>()[0]);
                const auto frame = static_cast<std::int64_t>(testsupport::inputArray(input, "encoder").dataAs<float>()[0]);
                MultiArray logits = out.makeOutput("logits", {1, 1, 1, logitsCount}, MultiArrayDataType::float32);
                // Uses the same rule as the batched joint, which keeps the two routes in agreement
                // about which frames speak. A differing rule here would change the amount of work
                // and make the timings incomparable.
                specBenchLogits(logits.dataAs<float>(), specBenchToken(frame, last, spacing));
                out.setOutput("logits", std::move(logits));
                out.setOutput("h_out", *h);
                out.setOutput("c_out", *c);
            });

        // The windowed case leaves the variable unset and so runs on the manager's default; the
        // per-frame case sets it to "0". Both cases load the same set of models, so this setting
        // is the only difference between them.
        manager = std::make_unique<StreamingNemotronMultilingualAsrManager>(
            std::nullopt, coravox::fixedEnvironment(speculative ? std::map<std::string, std::string, std::less<>>{}
                                                                : std::map<std::string, std::string, std::less<>>{
                                                                      {"CORAVOX_ENABLE_SMART_SPECULATIVE", "0"}}));
        Probe::Models models;
        coravox::multilingualencodertest::EncoderScript encoderScript;  // never run: the frames are parked
        encoderScript.framesPerChunk = kSpecBenchFrames;
        models.encoder = coravox::multilingualencodertest::makeScriptedEncoder(config, encoderScript).model;
        models.decoder = std::move(decoderModel);
        models.decoderJoint = std::move(fusedModel);
        models.jointNoEncProjBatched = std::move(batchedModel);
        models.tokenizer = coravox::NemotronMultilingualTokenizer::make(folder.path() / "tokenizer.json", {});
        manager->loadFromShared(Probe::makeShared(std::move(models), false, config));

        for (std::int64_t chunk = 0; chunk < kSpecBenchChunks; ++chunk) {
            MultiArray frames({1, config.encoderDim, kSpecBenchFrames}, MultiArrayDataType::float32);
            MultiArray proj({1, kSpecBenchFrames, kSpecBenchWidth}, MultiArrayDataType::float32);
            for (std::int64_t t = 0; t < kSpecBenchFrames; ++t) {
                // Indices run on across chunks: chunk 10, frame 0 is 10 * 14 + 0 = 140, a word
                // frame at a spacing of 140. Restarting at 0 in each chunk would make every chunk
                // speak.
                const double index = static_cast<double>(chunk * kSpecBenchFrames + t);
                // The frame axis is last in the encoder output but in the middle of the
                // projection, hence the different positions of t in these two writes.
                frames.setValue({0, 0, t}, index);
                proj.setValue({0, t, 0}, index);
            }
            encoded.push_back(std::move(frames));
            projections.push_back(std::move(proj));
        }
    }

    // One minute of audio; its tokens are forgotten afterwards.
    void stream() {
        for (std::int64_t chunk = 0; chunk < kSpecBenchChunks; ++chunk) {
            // Has to come before each decodeChunk: the parked frames stand in for an encoder run,
            // and the index they carry drives the script.
            Probe::setPrefetched(*manager, encoded[static_cast<std::size_t>(chunk)],
                                 projections[static_cast<std::size_t>(chunk)]);
            manager->decodeChunk(samples);
        }
        // Without this the token list would grow with every pass, and later iterations would do
        // different work from the first.
        Probe::clearTokens(*manager);
    }
};

void BM_MultilingualSixtySecondsMostlyBlank(benchmark::State& state) {
    const bool speculative = state.range(0) != 0;
    SpecBench bench(speculative, state.range(1));
    bench.stream();  // warm-up, and the calls of one minute
    // Taken from exactly one pass. The counters keep rising in the timed loop, but the number of
    // iterations there varies, so those totals are not reported.
    const double decoder = static_cast<double>(bench.calls->decoder.exchange(0));
    const double batched = static_cast<double>(bench.calls->batchedJoint.exchange(0));
    const double fused = static_cast<double>(bench.calls->decoderJoint.exchange(0));
    for (auto _ : state) bench.stream();
    state.counters["model_calls_per_minute"] = decoder + batched + fused;
    state.counters["decoder"] = decoder;
    state.counters["batched_joint"] = batched;
    state.counters["decoder_joint"] = fused;
    // The time of one pass divided by its 54 chunks: a pass of 5.4 ms shows as 0.1 ms.
    state.counters["per_chunk"] =
        benchmark::Counter(static_cast<double>(kSpecBenchChunks),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(std::string(speculative ? "windowed, K = 8" : "per frame") + ", a word every " +
                   std::to_string(state.range(1)) + " frames");
}
// A word every 140 frames (six a minute) and every 50 (sixteen a minute).
BENCHMARK(BM_MultilingualSixtySecondsMostlyBlank)
    ->ArgsProduct({{0, 1}, {140, 50}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
