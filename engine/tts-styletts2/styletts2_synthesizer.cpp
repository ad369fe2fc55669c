/*
 * Turns token ids and a reference mel into audio samples by running a chain of models.
 * synthesize() checks its input, runs the encoders and the diffusion sampler, blends a style, and
 * uses the predicted durations to stretch token features into frames before the source and decoder
 * models run. The run helpers share one pattern: fetch a model from the store, wrap flat vectors
 * in named tensors, and hand back the outputs. Most arrays come back without their shape, so
 * synthesize() works out channel counts and checks sizes between the stages.
 */
#include "engine/tts-styletts2/styletts2_synthesizer.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <utility>

#include "engine/foundation/ml/finite_model_output.h"
#include "engine/tts-styletts2/styletts2_constants.h"
#include "engine/tts-styletts2/styletts2_glue.h"
#include "engine/tts-styletts2/styletts2_signal.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/model.h"

namespace coravox {

namespace {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureMap;
using platform::ml::MultiArray;
namespace Glue = StyleTTS2GlueOps;
namespace Arrays = StyleTTS2MultiArray;

constexpr std::int64_t kStyleTts2SynthStyleValues = 256;
constexpr std::int64_t kStyleTts2SynthDecoderChannels = 512;
constexpr std::int64_t kStyleTts2SynthNoiseBlocks = 4;

std::string styleTts2SynthValues(std::size_t count) { return std::to_string(count) + " values"; }

std::int64_t styleTts2Count(std::span<const float> values) { return static_cast<std::int64_t>(values.size()); }

// The channels of a channels × positions array; a count that does not divide throws.
std::int64_t styleTts2Channels(std::span<const float> values, std::int64_t positions, std::string_view stage) {
    // Empty input needs its own test because 0 % positions is 0 and would pass as zero channels.
    // positions must be at least 1. With 10 positions, 5120 values give 512 channels and 5125
    // values throw.
    if (values.empty() || values.size() % static_cast<std::size_t>(positions) != 0) {
        throw StyleTTS2Error::invalidTensorShape(std::string(stage),
                                                 "a non-zero multiple of " + std::to_string(positions) + " values",
                                                 styleTts2SynthValues(values.size()));
    }
    return styleTts2Count(values) / positions;
}

MultiArray styleTts2Floats(std::span<const float> values, std::initializer_list<std::int64_t> shape) {
    return Arrays::makeFloat32(values, std::span<const std::int64_t>(shape.begin(), shape.size()));
}

MultiArray styleTts2Ints(std::span<const std::int32_t> values, std::initializer_list<std::int64_t> shape) {
    return Arrays::makeInt32(values, std::span<const std::int64_t>(shape.begin(), shape.size()));
}

}  // namespace

// Ownership of the store is shared, so it lives at least as long as the synthesizer. It must not
// be null, as each run helper calls through it.
StyleTTS2Synthesizer::StyleTTS2Synthesizer(std::shared_ptr<StyleTTS2ModelStore> store)
    : logger_("StyleTTS2Synthesizer"), store_(std::move(store)) {}

// Runs the stages in order of dependency and throws StyleTTS2Error when an input or an
// intermediate size does not fit. The same seed gives the sampler the same noise. The result can
// be empty when the decoder returns no more samples than the tail trim.
std::vector<float> StyleTTS2Synthesizer::synthesize(std::span<const std::int32_t> tokenIds,
                                                    std::span<const float> referenceMel,
                                                    std::int64_t referenceMelFrames, float alpha, float beta,
                                                    std::uint64_t noiseSeed) const {
    const auto n = static_cast<std::int64_t>(tokenIds.size());
    // Checked before any model runs: every later step divides by N or reads 80 bands per frame.
    if (n == 0) throw StyleTTS2Error::invalidTensorShape("tokens", "[1, N] with N of at least 1", "[1, 0]");
    // The BERT input is padded to this length and the sampler's embedding keeps it. The store
    // picks both models from n alone, so the bucket chosen here must be the one the store uses for
    // the same n.
    const std::int64_t bucket =
        n <= StyleTTS2Constants::defaultBertTokens ? StyleTTS2Constants::defaultBertTokens
                                                   : StyleTTS2ModelStore::resolveBucket(n);
    // Zero frames would call for 0 values, which an empty mel satisfies, so the size check below
    // would let it through.
    if (referenceMelFrames < 1) {
        throw StyleTTS2Error::invalidTensorShape("ref_encoder.mel", "at least 1 frame",
                                                 std::to_string(referenceMelFrames) + " frames");
    }
    const std::vector<std::int64_t> melShape{1, 1, StyleTTS2Constants::melNMels, referenceMelFrames};
    const auto melValues = static_cast<std::size_t>(StyleTTS2Constants::melNMels * referenceMelFrames);
    if (referenceMel.size() != melValues) {
        throw StyleTTS2Error::invalidTensorShape("ref_encoder.mel",
                                                 styleTts2SynthValues(melValues) + " for " +
                                                     platform::ml::describeShape(melShape),
                                                 styleTts2SynthValues(referenceMel.size()));
    }

    // The text encoder sees exactly n tokens with no padding, so its flat output is divided by n,
    // while the BERT embedding further down still covers the whole bucket.
    const std::vector<float> text = runTextEncoder(tokenIds, n);
    const std::int64_t textChannels = styleTts2Channels(text, n, "text_encoder");

    const BertOutput bert = runBert(tokenIds, n, bucket);
    const std::int64_t embeddingDim = styleTts2Channels(bert.embedding, bucket, "bert");

    const std::vector<float> reference = runRefEncoder(referenceMel, referenceMelFrames);
    if (styleTts2Count(reference) != kStyleTts2SynthStyleValues) {
        throw StyleTTS2Error::invalidTensorShape("ref_encoder", styleTts2SynthValues(kStyleTts2SynthStyleValues),
                                                 styleTts2SynthValues(reference.size()));
    }
    const std::vector<float> predicted =
        runDiffusionSampler(bert.embedding, embeddingDim, bucket, reference, noiseSeed, n);
    if (styleTts2Count(predicted) != kStyleTts2SynthStyleValues) {
        throw StyleTTS2Error::invalidTensorShape("fused_diffusion_sampler",
                                                 styleTts2SynthValues(kStyleTts2SynthStyleValues),
                                                 styleTts2SynthValues(predicted.size()));
    }
    // One blend yields two parts with separate uses: s128 steers the duration and source models,
    // ref128 the two decoder models.
    const Glue::BlendedStyle style = Glue::blendStyle(predicted, reference, alpha, beta);

    const std::int64_t dEnChannels = styleTts2Count(bert.dEn) / n;
    const DurationOutput duration = runDurationPredictor(bert.dEn, dEnChannels, n, style.s128);
    const std::vector<std::int64_t> durations = Glue::roundDurations(duration.logits);
    // The alignment needs one duration per token. Another count would give a matrix that does not
    // match the n positions of the features multiplied with it.
    if (static_cast<std::int64_t>(durations.size()) != n) {
        throw StyleTTS2Error::invalidTensorShape("duration_logits", "[1, " + std::to_string(n) + ", C]",
                                                 platform::ml::describeShape(Arrays::shape(duration.logits)));
    }
    const Glue::Alignment alignment = Glue::buildAlignmentMatrix(durations);
    const std::int64_t frames = alignment.totalFrames;
    logger_.info("StyleTTS2 alignment: " + std::to_string(n) + " tokens \u2192 " + std::to_string(frames) +
                 " frames");

    // These features are token-major, n × channels, while the multiplication takes channel-major
    // input, hence the transpose. The text features are channel-major already. The divisibility
    // check cannot tell the two layouts apart, so a model exported with the other one would pass
    // it.
    const std::int64_t durationChannels = styleTts2Channels(duration.features, n, "duration_predictor");
    const std::vector<float> durationByChannel = Glue::transposeLast2D(duration.features, n, durationChannels);
    // Channels × n times n × frames gives channels × frames: with 512 channels, 10 tokens and 40
    // frames, 5120 values become 20480. Both feature sets use the same matrix, which keeps them in
    // step frame by frame.
    std::vector<float> en = Glue::matmulAligned(durationByChannel, durationChannels, n, alignment.matrix, frames);
    std::vector<float> asr = Glue::matmulAligned(text, textChannels, n, alignment.matrix, frames);
    // Both arrays are shifted or neither is, or the source and the decoder would work from
    // different frames. The results must keep channels × frames values, since the tensors below
    // are built with that shape.
    if (StyleTTS2Constants::applyHifiganAsrShift) {
        en = Glue::hifiganShift(en, durationChannels, frames);
        asr = Glue::hifiganShift(asr, textChannels, frames);
    }

    const SourceOutput source = runF0nHarSource(en, durationChannels, frames, style.s128);
    const std::vector<float> xPre = runDecoderPre(asr, textChannels, frames, source.f0, source.n, style.ref128);
    // The decoder works at two positions per alignment frame, so 40 frames need 512 × 80 = 40960
    // values. The exact total is checked because the next tensor is built with this shape.
    const std::int64_t xPreFrames = 2 * frames;
    if (styleTts2Count(xPre) != kStyleTts2SynthDecoderChannels * xPreFrames) {
        throw StyleTTS2Error::invalidTensorShape(
            "decoder_pre", styleTts2SynthValues(static_cast<std::size_t>(kStyleTts2SynthDecoderChannels * xPreFrames)),
            styleTts2SynthValues(xPre.size()));
    }
    std::vector<float> samples =
        runDecoderUpsample(xPre, kStyleTts2SynthDecoderChannels, xPreFrames, style.ref128, source.har);

    // The sizes are unsigned, so the comparison comes first: a plain subtraction would wrap to a
    // huge length for short audio. Were the trim 50, 1000 samples would become 950 and 30 would
    // become none.
    const auto trim = static_cast<std::size_t>(StyleTTS2Constants::tailTrimSamples);
    samples.resize(samples.size() > trim ? samples.size() - trim : 0);
    return samples;
}

std::vector<float> StyleTTS2Synthesizer::runTextEncoder(std::span<const std::int32_t> tokenIds,
                                                        std::int64_t count) const {
    const ModelPtr model = store_->textEncoder();
    const std::array<std::int32_t, 1> length{static_cast<std::int32_t>(count)};
    // Each position holds a real token and gets 0 in this mask, the reverse of BERT's attention
    // mask, where real tokens get 1.
    const std::vector<float> mask(static_cast<std::size_t>(count), 0.0f);
    FeatureMap features;
    features.emplace("tokens", styleTts2Ints(tokenIds, {1, count}));
    features.emplace("input_lengths", styleTts2Ints(length, {1}));
    features.emplace("text_mask", styleTts2Floats(mask, {1, count}));
    return singleOutput(*model, DictionaryFeatureProvider(std::move(features)), "text_encoder");
}

// Returns two arrays of different lengths: the embedding still spans the bucket, for the sampler,
// and d_en is cut to the real tokens, for the duration predictor.
StyleTTS2Synthesizer::BertOutput StyleTTS2Synthesizer::runBert(std::span<const std::int32_t> tokenIds,
                                                               std::int64_t count, std::int64_t bucket) const {
    const ModelPtr model = store_->bertModel(count);
    // count must not exceed bucket, or the copy would run past the end. Five tokens in a bucket of
    // 8 give the five ids and three zeros, with the mask 1 1 1 1 1 0 0 0.
    std::vector<std::int32_t> padded(static_cast<std::size_t>(bucket), 0);
    std::copy(tokenIds.begin(), tokenIds.end(), padded.begin());
    std::vector<std::int32_t> mask(static_cast<std::size_t>(bucket), 0);
    std::fill_n(mask.begin(), count, 1);
    FeatureMap features;
    features.emplace("tokens", styleTts2Ints(padded, {1, bucket}));
    features.emplace("attention_mask", styleTts2Ints(mask, {1, bucket}));
    const auto result = predict(*model, DictionaryFeatureProvider(std::move(features)), "bert");

    // The two outputs are told apart only by their place in sorted name order: the embedding
    // first, d_en second. Renaming a model output can therefore swap them.
    const std::vector<std::string> names = sortedOutputNames(*model);
    if (names.size() != 2) {
        throw StyleTTS2Error::inferenceFailed("bert", "expected 2 outputs, got " + std::to_string(names.size()));
    }
    const std::optional<MultiArray> embedding = result->multiArrayValue(names[0]);
    const std::optional<MultiArray> dEn = result->multiArrayValue(names[1]);
    if (!embedding || !dEn) throw StyleTTS2Error::inferenceFailed("bert", "missing output value(s)");

    const std::vector<std::int64_t> dims = Arrays::shape(*dEn);
    if (dims.size() != 3 || dims[0] != 1 || dims[2] != bucket) {
        throw StyleTTS2Error::invalidTensorShape("bert.d_en", "[1, C, " + std::to_string(bucket) + "]",
                                                 platform::ml::describeShape(dims));
    }
    const std::int64_t channels = dims[1];
    const std::vector<float> whole = Arrays::extractFloats(*dEn);
    std::vector<float> cropped(static_cast<std::size_t>(channels * count));
    // Each channel is a row of bucket values, of which the first count are kept. With bucket 8 and
    // count 5, row 1 is read from offset 8 and written to offset 5. Cutting the flat array at its
    // end instead would mix channels.
    for (std::int64_t c = 0; c < channels; ++c) {
        std::copy_n(whole.begin() + c * bucket, count, cropped.begin() + c * count);
    }
    return BertOutput{Arrays::extractFloats(*embedding), std::move(cropped)};
}

std::vector<float> StyleTTS2Synthesizer::runRefEncoder(std::span<const float> mel, std::int64_t frames) const {
    const ModelPtr model = store_->refEncoder();
    FeatureMap features;
    features.emplace("mel", styleTts2Floats(mel, {1, 1, StyleTTS2Constants::melNMels, frames}));
    return singleOutput(*model, DictionaryFeatureProvider(std::move(features)), "ref_encoder");
}

std::vector<float> StyleTTS2Synthesizer::runDiffusionSampler(std::span<const float> embedding,
                                                             std::int64_t embeddingDim, std::int64_t bucket,
                                                             std::span<const float> refStyle, std::uint64_t seed,
                                                             std::int64_t count) const {
    const ModelPtr model = store_->samplerModel(count);
    // One generator in a fixed order, so a seed always gives the same noise.
    StyleTTS2NoiseSource noise(seed);
    // The starting noise takes draws 0 to 255 and the four blocks take draws 256 to 1279. Drawing
    // the blocks first would change the noise that a given seed stands for.
    const std::vector<float> initial = noise.nextGaussianArray(kStyleTts2SynthStyleValues);
    std::vector<float> auxiliary;
    auxiliary.reserve(static_cast<std::size_t>(kStyleTts2SynthNoiseBlocks * kStyleTts2SynthStyleValues));
    for (std::int64_t block = 0; block < kStyleTts2SynthNoiseBlocks; ++block) {
        const std::vector<float> values = noise.nextGaussianArray(kStyleTts2SynthStyleValues);
        auxiliary.insert(auxiliary.end(), values.begin(), values.end());
    }
    FeatureMap features;
    features.emplace("noise_init", styleTts2Floats(initial, {1, 1, kStyleTts2SynthStyleValues}));
    features.emplace("noises_aux", styleTts2Floats(auxiliary, {kStyleTts2SynthNoiseBlocks, 1, 1, kStyleTts2SynthStyleValues}));
    features.emplace("embedding", styleTts2Floats(embedding, {1, bucket, embeddingDim}));
    features.emplace("features", styleTts2Floats(refStyle, {1, styleTts2Count(refStyle)}));
    return singleOutput(*model, DictionaryFeatureProvider(std::move(features)), "fused_diffusion_sampler");
}

StyleTTS2Synthesizer::DurationOutput StyleTTS2Synthesizer::runDurationPredictor(std::span<const float> dEn,
                                                                                std::int64_t channels,
                                                                                std::int64_t count,
                                                                                std::span<const float> style) const {
    const ModelPtr model = store_->durationPredictor();
    const std::vector<float> mask(static_cast<std::size_t>(count), 0.0f);
    FeatureMap features;
    features.emplace("d_en", styleTts2Floats(dEn, {1, channels, count}));
    features.emplace("s", styleTts2Floats(style, {1, styleTts2Count(style)}));
    features.emplace("text_mask", styleTts2Floats(mask, {1, count}));
    const auto result = predict(*model, DictionaryFeatureProvider(std::move(features)), "duration_predictor");

    const std::vector<std::string> names = sortedOutputNames(*model);
    if (names.size() != 2) {
        throw StyleTTS2Error::inferenceFailed("duration_predictor",
                                              "expected 2 outputs, got " + std::to_string(names.size()));
    }
    const std::optional<MultiArray> durationFeatures = result->multiArrayValue(names[0]);
    const std::optional<MultiArray> logits = result->multiArrayValue(names[1]);
    if (!durationFeatures || !logits) {
        throw StyleTTS2Error::inferenceFailed("duration_predictor", "missing output value(s)");
    }
    // The logits stay a shaped array because roundDurations() takes them in that form and
    // synthesize() prints their shape on a mismatch; the features are flattened and lose theirs.
    return DurationOutput{Arrays::extractFloats(*durationFeatures), *logits};
}

StyleTTS2Synthesizer::SourceOutput StyleTTS2Synthesizer::runF0nHarSource(std::span<const float> en,
                                                                         std::int64_t channels, std::int64_t frames,
                                                                         std::span<const float> style) const {
    const ModelPtr model = store_->fusedF0nHarSource();
    FeatureMap features;
    features.emplace("en", styleTts2Floats(en, {1, channels, frames}));
    features.emplace("s", styleTts2Floats(style, {1, styleTts2Count(style)}));
    const auto result = predict(*model, DictionaryFeatureProvider(std::move(features)), "fused_f0n_har_source");

    const std::vector<std::string> names = sortedOutputNames(*model);
    if (names.size() != 3) {
        throw StyleTTS2Error::inferenceFailed("fused_f0n_har_source",
                                              "expected 3 outputs, got " + std::to_string(names.size()));
    }
    std::array<std::optional<MultiArray>, 3> outputs;
    for (std::size_t i = 0; i < outputs.size(); ++i) outputs[i] = result->multiArrayValue(names[i]);
    if (!outputs[0] || !outputs[1] || !outputs[2]) {
        throw StyleTTS2Error::inferenceFailed("fused_f0n_har_source", "missing output value(s)");
    }
    // The fields are filled by position from the sorted names, so a renamed output or a reordered
    // struct would pass on the wrong array with no error at this point.
    return SourceOutput{Arrays::extractFloats(*outputs[0]), Arrays::extractFloats(*outputs[1]),
                        Arrays::extractFloats(*outputs[2])};
}

std::vector<float> StyleTTS2Synthesizer::runDecoderPre(std::span<const float> asr, std::int64_t channels,
                                                       std::int64_t frames, std::span<const float> f0,
                                                       std::span<const float> n, std::span<const float> ref) const {
    const ModelPtr model = store_->decoderPre();
    FeatureMap features;
    features.emplace("asr", styleTts2Floats(asr, {1, channels, frames}));
    features.emplace("f0_pred", styleTts2Floats(f0, {1, styleTts2Count(f0)}));
    features.emplace("n_pred", styleTts2Floats(n, {1, styleTts2Count(n)}));
    features.emplace("ref", styleTts2Floats(ref, {1, styleTts2Count(ref)}));
    return singleOutput(*model, DictionaryFeatureProvider(std::move(features)), "decoder_pre");
}

std::vector<float> StyleTTS2Synthesizer::runDecoderUpsample(std::span<const float> x, std::int64_t channels,
                                                            std::int64_t frames, std::span<const float> ref,
                                                            std::span<const float> har) const {
    const ModelPtr model = store_->decoderUpsample();
    FeatureMap features;
    features.emplace("x_pre", styleTts2Floats(x, {1, channels, frames}));
    features.emplace("ref", styleTts2Floats(ref, {1, styleTts2Count(ref)}));
    features.emplace("har_source", styleTts2Floats(har, {1, 1, styleTts2Count(har)}));
    std::vector<float> samples = singleOutput(*model, DictionaryFeatureProvider(std::move(features)), "decoder_upsample");
    // The last model's samples are checked before synthesize() trims them, so the tail that gets
    // cut is covered as well.
    requireFiniteOutput("StyleTTS2 decoder_upsample", firstOutputName(*model), samples);
    return samples;
}

std::shared_ptr<platform::ml::FeatureProvider> StyleTTS2Synthesizer::predict(
    const platform::ml::Model& model, const platform::ml::FeatureProvider& provider, std::string_view stage) {
    // Failures inside the model runtime are rethrown with the stage name, so a caller can tell
    // which model failed. Exceptions not derived from std::exception pass through unchanged.
    try {
        return model.prediction(provider, platform::ml::PredictionOptions{});
    } catch (const std::exception& error) {
        throw StyleTTS2Error::inferenceFailed(std::string(stage), error.what());
    }
}

// Suited to models with a single output: with more, the choice would depend on the container's
// order. A model that lists none gives an empty name.
std::string StyleTTS2Synthesizer::firstOutputName(const platform::ml::Model& model) {
    const auto& outputs = model.modelDescription().outputDescriptionsByName;
    return outputs.empty() ? std::string() : outputs.begin()->first;
}

std::vector<std::string> StyleTTS2Synthesizer::sortedOutputNames(const platform::ml::Model& model) {
    std::vector<std::string> names;
    for (const auto& [name, description] : model.modelDescription().outputDescriptionsByName) names.push_back(name);
    // Sorting makes the positions used by the callers independent of the container's own order.
    // The comparison is by character, so a name ending in 10 comes before the same name ending in
    // 9.
    std::sort(names.begin(), names.end());
    return names;
}

// Flattens the one output and drops its shape, so callers can check only the number of values.
std::vector<float> StyleTTS2Synthesizer::singleOutput(const platform::ml::Model& model,
                                                      const platform::ml::FeatureProvider& provider,
                                                      std::string_view stage) {
    const auto result = predict(model, provider, stage);
    const std::optional<MultiArray> value = result->multiArrayValue(firstOutputName(model));
    if (!value) throw StyleTTS2Error::inferenceFailed(std::string(stage), "no output value");
    return Arrays::extractFloats(*value);
}

}  // namespace coravox
