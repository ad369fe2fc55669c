/*
 * Runs one utterance through seven models in a fixed order, copying the outputs of one stage into
 * the element type the next one takes. Each prediction goes through one helper that times it and
 * sorts failures into cancellations and model errors; other helpers fetch outputs by name and turn
 * raw durations into whole frames. Arrays needed by later stages are taken out of a stage's output
 * before that output is replaced. A stop request is honoured between stages, and the frame cap is
 * enforced before alignment runs.
 */
#include "engine/tts-kokoro/kokoro_ane_synthesizer.h"

#include <chrono>
#include <cmath>
#include <string>
#include <string_view>

#include "engine/foundation/ml/finite_model_output.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-kokoro/kokoro_ane_multi_array.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/feature_provider.h"

namespace coravox {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureMap;
using platform::ml::FeatureProvider;
using platform::ml::Model;
using platform::ml::MultiArray;

namespace {

// The input arrays are built with shape {1, 128}, so this length and those shapes have to change
// together.
constexpr std::size_t kSynthStyleLength = 128;

void checkSynthStyle(const std::vector<float>& style, std::string_view name) {
    if (style.size() == kSynthStyleLength) return;
    throw KokoroAneError::invalidVoicePack(std::string(name) + " must be length 128, got " +
                                           std::to_string(style.size()));
}

// One prediction, timed on its own; a failure once the caller gave up is the caller's cancellation,
// not the model's fault.
std::shared_ptr<FeatureProvider> runSynthStage(KokoroAneStage stage, const Model& model, FeatureMap inputs,
                                               double& timing, const std::stop_token& stop) {
    const DictionaryFeatureProvider provider(std::move(inputs));
    // The clock starts once the provider is built, so the timing covers the prediction and not the
    // packing of its inputs. It is written on success alone; a failed stage leaves `timing` as it
    // was.
    const auto start = std::chrono::steady_clock::now();
    try {
        auto output = model.prediction(provider);
        timing = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return output;
    } catch (const platform::CancellationError&) {
        // Passed on as it is; the handler below would otherwise wrap a cancellation as a failed
        // prediction.
        throw;
    } catch (...) {
        if (stop.stop_requested()) throw platform::CancellationError();
        // The original exception travels inside the error, so a caller can rethrow it and see its
        // real type.
        throw KokoroAneError::predictionFailed(std::string(rawValue(stage)), std::current_exception());
    }
}

MultiArray synthStageOutput(const FeatureProvider& output, KokoroAneStage stage, std::string_view name) {
    auto array = output.multiArrayValue(name);
    if (!array) {
        throw KokoroAneError::unexpectedOutputShape(std::string(rawValue(stage)),
                                                    "MLMultiArray for '" + std::string(name) + "'", "nil");
    }
    return *array;
}

// Keeps the shape the model gave and converts the elements to half precision, whatever type they
// came in.
MultiArray synthFloat16Output(const FeatureProvider& output, KokoroAneStage stage, std::string_view name) {
    const MultiArray array = synthStageOutput(output, stage, name);
    return float16Copy(array, array.shape());
}

// Rounded half away from zero in single precision, at least 1 and at most the frame cap each; the
// sum must stay within the cap too.
std::vector<std::int32_t> synthDurations(const std::vector<float>& raw) {
    // A pass of its own ahead of the rounding, so that a NaN beside values over the cap is
    // reported as non-finite and not as too many frames.
    for (const float value : raw) {
        if (!std::isfinite(value)) throw KokoroAneError::nonFiniteModelOutput("postAlbert", "duration");
    }
    constexpr float cap = KokoroAneConstants::maxAcousticFrames;
    std::vector<std::int32_t> durations;
    durations.reserve(raw.size());
    long long total = 0;
    for (const float value : raw) {
        // 0.49999997f is the largest float below one half. Halves still go up, since 2.5 +
        // 0.49999997 rounds to 3.0 in single precision before the cut. Copying the sign makes
        // negatives round away from zero as well.
        const float rounded = std::trunc(value + std::copysign(0.49999997f, value));
        // Zero and negative values end up as 1, and 2600.4 as the cap. Clamping has to come before
        // the cast, because converting a float that does not fit the integer type is undefined.
        const float clamped = rounded <= 1.0f ? 1.0f : std::fmin(rounded, cap);
        durations.push_back(static_cast<std::int32_t>(clamped));
        total += durations.back();
    }
    // Single values within the cap can still exceed it together: with a cap of 2000, the durations
    // 1, 2, 3, 1 and 2000 make 2007 and are refused.
    if (total > KokoroAneConstants::maxAcousticFrames) {
        throw KokoroAneError::acousticFramesExceedCap(total, KokoroAneConstants::maxAcousticFrames);
    }
    return durations;
}

}  // namespace

KokoroAneSynthesisResult KokoroAneSynthesizer::synthesize(const std::vector<std::int32_t>& inputIds,
                                                          const std::vector<float>& styleS,
                                                          const std::vector<float>& styleTimbre, float speed,
                                                          const KokoroAneStageModelSource& store,
                                                          std::stop_token stop) {
    // Checked ahead of the stop token, so a style of the wrong length is reported even when the
    // run is already cancelled.
    checkSynthStyle(styleS, "style_s");
    checkSynthStyle(styleTimbre, "style_timbre");
    platform::throwIfCancelled(stop);
    KokoroAneStageTimings timings;

    const auto n = static_cast<std::int64_t>(inputIds.size());
    const MultiArray ids = int32MultiArray({1, n}, inputIds);
    const MultiArray mask = attentionMaskOnes(n);
    const MultiArray styleHalf = float16MultiArray({1, 128}, styleS);
    // The timbre is built twice from the same floats: noise takes it in single precision, the
    // vocoder in half.
    const MultiArray noiseTimbre = float32MultiArray({1, 128}, styleTimbre);
    const MultiArray vocoderTimbre = float16MultiArray({1, 128}, styleTimbre);
    const float speedValue[] = {speed};
    const MultiArray speedHalf = float16MultiArray({1}, speedValue);

    // The pointer returned by the store lives until the end of this statement, so it holds on to
    // the model throughout the prediction.
    auto out = runSynthStage(KokoroAneStage::albert, *store.model(KokoroAneStage::albert),
                             {{"input_ids", ids}, {"attention_mask", mask}}, timings.albert, stop);
    const MultiArray bertDur = synthFloat16Output(*out, KokoroAneStage::albert, "bert_dur");
    platform::throwIfCancelled(stop);

    out = runSynthStage(KokoroAneStage::postAlbert, *store.model(KokoroAneStage::postAlbert),
                        {{"bert_dur", bertDur},
                         {"input_ids", ids},
                         {"style_s", styleHalf},
                         {"speed", speedHalf},
                         {"attention_mask", mask}},
                        timings.postAlbert, stop);
    // The model's own count, which need not be n: every array below takes the shape it is given.
    std::vector<std::int32_t> durations =
        synthDurations(floatValues(synthStageOutput(*out, KokoroAneStage::postAlbert, "duration")));
    // Alignment gets the rounded and clamped durations, the same ones the result reports, and not
    // the model's raw values.
    const MultiArray predDur = int32MultiArray({1, static_cast<std::int64_t>(durations.size())}, durations);
    const MultiArray d = synthFloat16Output(*out, KokoroAneStage::postAlbert, "d");
    const MultiArray tEn = synthFloat16Output(*out, KokoroAneStage::postAlbert, "t_en");
    platform::throwIfCancelled(stop);

    out = runSynthStage(KokoroAneStage::alignment, *store.model(KokoroAneStage::alignment),
                        {{"pred_dur", predDur}, {"d", d}, {"t_en", tEn}}, timings.alignment, stop);
    const MultiArray en = synthFloat16Output(*out, KokoroAneStage::alignment, "en");
    const MultiArray asr = synthFloat16Output(*out, KokoroAneStage::alignment, "asr");
    platform::throwIfCancelled(stop);

    out = runSynthStage(KokoroAneStage::prosody, *store.model(KokoroAneStage::prosody),
                        {{"en", en}, {"style_s", styleHalf}}, timings.prosody, stop);
    // F0 is kept as the model gave it, because it is needed in two precisions. Both copies are
    // made from this array, so neither goes through the other's rounding. `f0` and `noiseN` stay
    // in use after `out` is replaced.
    const MultiArray f0 = synthStageOutput(*out, KokoroAneStage::prosody, "F0");
    const MultiArray::Shape f0Shape = f0.shape();
    const MultiArray noiseN = synthStageOutput(*out, KokoroAneStage::prosody, "N");
    const MultiArray::Shape nShape = noiseN.shape();
    platform::throwIfCancelled(stop);
    const MultiArray f0Single = float32Copy(f0, f0Shape);

    out = runSynthStage(KokoroAneStage::noise, *store.model(KokoroAneStage::noise),
                        {{"F0_curve", f0Single}, {"style_timbre", noiseTimbre}}, timings.noise, stop);
    // Here and after the vocoder the stop is tested before the outputs are read, so a cancellation
    // wins over an absent output. After the earlier stages the outputs are read first.
    platform::throwIfCancelled(stop);
    const MultiArray f0Half = float16Copy(f0, f0Shape);
    const MultiArray nHalf = float16Copy(noiseN, nShape);
    const MultiArray source0 = synthFloat16Output(*out, KokoroAneStage::noise, "x_source_0");
    const MultiArray source1 = synthFloat16Output(*out, KokoroAneStage::noise, "x_source_1");

    out = runSynthStage(KokoroAneStage::vocoder, *store.model(KokoroAneStage::vocoder),
                        {{"asr", asr},
                         {"F0_curve", f0Half},
                         {"N_pred", nHalf},
                         {"x_source_0", source0},
                         {"x_source_1", source1},
                         {"style_timbre", vocoderTimbre}},
                        timings.vocoder, stop);
    platform::throwIfCancelled(stop);
    const MultiArray xPreOutput = synthStageOutput(*out, KokoroAneStage::vocoder, "x_pre");
    const MultiArray xPre = float32Copy(xPreOutput, xPreOutput.shape());

    out = runSynthStage(KokoroAneStage::tail, *store.model(KokoroAneStage::tail), {{"x_pre", xPre}}, timings.tail,
                        stop);
    std::vector<float> samples = floatValues(synthStageOutput(*out, KokoroAneStage::tail, "audio"));
    // The last chance to refuse the audio: a NaN or infinity among the samples ends the run with
    // an error instead of a result.
    requireFiniteOutput("Kokoro tail", "audio", samples);

    long long frames = 0;
    // Has to run before `durations` is moved into the result. The sum was held to the frame cap
    // above, so it fits the int it is stored in.
    for (const std::int32_t duration : durations) frames += duration;
    KokoroAneSynthesisResult result;
    result.samples = std::move(samples);
    result.sampleRate = KokoroAneConstants::sampleRate;
    // Counts the ids passed in, boundary tokens included; the list of durations may have another
    // length.
    result.encoderTokens = static_cast<int>(n);
    result.acousticFrames = static_cast<int>(frames);
    result.inputIds = inputIds;
    result.predictedDurations = std::move(durations);
    result.phonemes.clear();
    result.timings = timings;
    result.usedFastVocoder = false;
    return result;
}

}  // namespace coravox
