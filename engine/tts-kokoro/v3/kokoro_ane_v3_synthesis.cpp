/*
 * Turns token ids, a 256-value style and a speed into audio samples by running a chain of models,
 * each fed from the results before it. synthesize checks the arguments and takes the pipeline's
 * lock; run then goes through Albert, PostAlbert, Alignment and Prosody, and on to a fast or a
 * full-length vocoder path. RunSteps carries the stop token and the timings through the model
 * calls. The frame count T, summed from the rounded durations, picks the path and fixes the later
 * shapes, down to 600T samples. Model outputs that would break those shapes end the run with an
 * error.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/tts-kokoro/v3/kokoro_ane_v3_error.h"
#include "engine/tts-kokoro/v3/kokoro_ane_v3_multi_array.h"
#include "engine/tts-kokoro/v3/kokoro_ane_v3_pipeline.h"

namespace coravox {

namespace kokorov3run {

using platform::ml::MultiArray;

constexpr std::size_t kMinTokens = 2;
constexpr std::size_t kMaxTokens = 512;
constexpr std::int32_t kMaxTokenId = 177;
constexpr std::size_t kStyleValues = 256;
constexpr std::size_t kStyleHalf = 128;
// This is 2^-24, the smallest positive half-precision value, and the limit below is the largest
// finite one. The speed goes to the model as float16, so one inside these limits turns into
// neither zero nor infinity.
constexpr float kSmallestSpeed = 5.9604645e-08f;
constexpr float kLargestSpeed = 65504.0f;
constexpr std::int64_t kBertWidth = 768;
// Bounds each raw value before it is cast to an integer; the sum over the tokens has its own limit
// in kMaxFrames.
constexpr float kMaxRawDuration = 2000.0f;
constexpr std::int64_t kMinFrames = 2;
constexpr std::int64_t kMaxFrames = 2000;
constexpr std::int64_t kSamplesPerFrame = 600;
// Equal to 2^-10, which half precision holds exactly.
constexpr float kGeneratorWeight = 0.0009765625f;

bool validArguments(const std::vector<std::int32_t>& inputIds, const std::vector<float>& style, float speed) {
    if (inputIds.size() < kMinTokens || inputIds.size() > kMaxTokens) return false;
    for (const std::int32_t id : inputIds) {
        if (id < 0 || id > kMaxTokenId) return false;
    }
    if (style.size() != kStyleValues) return false;
    for (const float value : style) {
        if (!std::isfinite(value)) return false;
    }
    // Both ends count as valid: 65504 passes, while 70000 is a finite float and still fails.
    return std::isfinite(speed) && speed > 0 && speed >= kSmallestSpeed && speed <= kLargestSpeed;
}

// Only the difference of two readings means anything. The clock is monotonic, so a change of the
// system time cannot distort a measured step.
double nowMilliseconds() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The first bucket that holds `size`, 0 when none does.
int bucketFor(const std::vector<int>& buckets, std::int64_t size) {
    // The search follows list order, so the result is the smallest fitting bucket only if the list
    // ascends. With buckets 32 and 64, a size of 33 gives 64 and 65 gives 0.
    const auto it = std::find_if(buckets.begin(), buckets.end(), [size](int bucket) { return bucket >= size; });
    return it == buckets.end() ? 0 : *it;
}

// The count has to equal the product of the sizes in the shape, since the values are laid out to
// fill it.
MultiArray filled(const MultiArray::Shape& shape, std::size_t count, float value, bool half) {
    const std::vector<float> values(count, value);
    return half ? v3Float16MultiArray(shape, values) : v3Float32MultiArray(shape, values);
}

// Rounded durations (halves away from zero, at least 1), or invalidInput for a raw value out of range.
std::vector<std::int32_t> roundedDurations(const std::vector<float>& raw) {
    std::vector<std::int32_t> durations;
    durations.reserve(raw.size());
    for (const float value : raw) {
        // The test comes before the cast because converting a NaN or an out-of-range float to an
        // integer is undefined. Negative zero passes, as it does not compare less than 0, and ends
        // up as 1.
        if (!std::isfinite(value) || value < 0 || value > kMaxRawDuration) {
            throw KokoroAneV3Error::invalidInput("Invalid predicted durations");
        }
        // So 0.2 rounds to 0 and is raised to 1, 0.5 gives 1, and 2.5 gives 3. Each token thus
        // keeps at least one frame.
        durations.push_back(std::max<std::int32_t>(1, static_cast<std::int32_t>(std::round(value))));
    }
    return durations;
}

}  // namespace kokorov3run

// The run's steps that need the pipeline's private model operations.
struct KokoroAneV3Pipeline::RunSteps {
    using FeatureProvider = platform::ml::FeatureProvider;
    using MultiArray = platform::ml::MultiArray;

    // The pipeline and the stop token are held by reference, so an instance must not outlive the
    // run that made it.
    KokoroAneV3Pipeline& pipeline;
    const std::stop_token& stop;
    // Handed to the pipeline with each model call; run adds the time of its own native step and
    // finally moves the map into the result.
    std::map<std::string, double> timings;

    // The inputs are taken by value and moved on, so callers can write them as a braced list. The
    // stop token goes along with each call, which lets a cancelled run end between two models.
    std::shared_ptr<FeatureProvider> predict(const std::string& key, std::map<std::string, MultiArray> inputs) {
        return pipeline.predict(key, std::move(inputs), timings, stop);
    }
    static MultiArray output(std::string_view name, const std::shared_ptr<FeatureProvider>& provider) {
        return KokoroAneV3Pipeline::multiArray(name, *provider);
    }
    static MultiArray half(std::string_view name, const std::shared_ptr<FeatureProvider>& provider) {
        return KokoroAneV3Pipeline::converted(output(name, provider), v3Float16Copy);
    }
    static MultiArray single(const MultiArray& array) { return KokoroAneV3Pipeline::converted(array, v3Float32Copy); }
    // Changes the last axis in either direction: run pads with zeros up to a decoder bucket and
    // later cuts the features back to the real length.
    static MultiArray resized(const MultiArray& array, std::int64_t length) {
        return KokoroAneV3Pipeline::resized(array, length);
    }
};

// Bad arguments are rejected before the lock is taken, so such a call neither waits for a running
// synthesis nor reaches a model.
KokoroAneV3Pipeline::Output KokoroAneV3Pipeline::synthesize(const std::vector<std::int32_t>& inputIds,
                                                            const std::vector<float>& style, float speed,
                                                            std::stop_token stop) {
    if (!kokorov3run::validArguments(inputIds, style, speed)) {
        // The text repeats the limits of validArguments as plain numbers, so it has to change
        // together with those constants.
        throw KokoroAneV3Error::invalidInput("Expected 2...512 valid tokens, finite 256-value style and positive speed");
    }
    // Held until run returns or throws, which keeps the models of two concurrent calls from
    // interleaving.
    std::lock_guard guard(lock_);
    return run(inputIds, style, speed, stop);
}

// Expects checked arguments and the lock already held. It reads the style at fixed offsets and
// does not test its length again.
KokoroAneV3Pipeline::Output KokoroAneV3Pipeline::run(const std::vector<std::int32_t>& inputIds,
                                                     const std::vector<float>& style, float speed,
                                                     const std::stop_token& stop) {
    using namespace kokorov3run;
    using platform::ml::MultiArray;
    RunSteps steps{*this, stop, {}};
    const auto n = static_cast<std::int64_t>(inputIds.size());
    // Both spans only view the caller's style: the first 128 values are the timbre half, the last
    // 128 the prosody half.
    const std::span<const float> timbreValues(style.data(), kStyleHalf);
    const std::span<const float> prosodyValues(style.data() + kStyleHalf, kStyleHalf);

    const MultiArray ids = v3Int32MultiArray({1, n}, inputIds);
    const MultiArray mask = v3AttentionMaskOnes(n);
    const MultiArray prosodyStyle = v3Float16MultiArray({1, 128}, prosodyValues);
    const MultiArray timbreStyle = v3Float16MultiArray({1, 128}, timbreValues);
    const MultiArray speedArray = v3Float16MultiArray({1}, std::span<const float>(&speed, 1));

    // Albert: the smallest bucket that holds the tokens, padded with zero ids under a zero mask.
    const MultiArray bertDur = [&] {
        // With buckets 32 and 64, 33 tokens go to Albert_64, while 65 tokens find no bucket and
        // run unpadded through the plain Albert model.
        const int bucket = bucketFor(albertBuckets_, n);
        if (bucket == 0) {
            return RunSteps::half("bert_dur", steps.predict("Albert", {{"input_ids", ids}, {"attention_mask", mask}}));
        }
        std::vector<std::int32_t> paddedIds(inputIds);
        paddedIds.resize(bucket, 0);
        std::vector<std::int32_t> paddedMask(bucket, 0);
        // For 33 tokens in a bucket of 64 this leaves 33 ones followed by 31 zeros.
        std::fill_n(paddedMask.begin(), n, 1);
        const auto albert = steps.predict("Albert_" + std::to_string(bucket),
                                          {{"input_ids", v3Int32MultiArray({1, bucket}, paddedIds)},
                                           {"attention_mask", v3Int32MultiArray({1, bucket}, paddedMask)}});
        // Only the rows of the real tokens go on; a shorter output would not fill them.
        const std::vector<float> values = v3FloatValues(RunSteps::output("bert_dur", albert));
        // The token rows come first in the output, so the wanted part is a prefix: 33 tokens need
        // 768 * 33 = 25344 values, and the padding rows after them are dropped.
        const auto kept = static_cast<std::size_t>(kBertWidth * n);
        if (values.size() < kept) {
            throw KokoroAneV3Error::invalidInput("Albert output holds " + std::to_string(values.size()) +
                                                 " values, fewer than 768 for each of " + std::to_string(n) +
                                                 " tokens");
        }
        return v3Float16MultiArray({1, n, kBertWidth}, std::span<const float>(values.data(), kept));
    }();

    // The ids and the mask here are the unpadded ones of length n, which is why bertDur had to be
    // cut to n rows.
    const auto postAlbert = steps.predict("PostAlbert", {{"bert_dur", bertDur},
                                                         {"input_ids", ids},
                                                         {"attention_mask", mask},
                                                         {"style_s", prosodyStyle},
                                                         {"speed", speedArray}});
    const std::vector<std::int32_t> durations =
        roundedDurations(v3FloatValues(RunSteps::output("duration", postAlbert)));
    std::int64_t frames = 0;
    for (const std::int32_t duration : durations) frames += duration;
    // Too few frames take this branch as well. An empty duration output sums to 0 and therefore
    // stops here, before the count is compared with the tokens.
    if (frames < kMinFrames || frames > kMaxFrames) {
        throw KokoroAneV3Error::invalidInput("Audio exceeds 2000-frame limit");
    }
    // "pred_dur" holds one duration per token; another count would not fit it.
    if (static_cast<std::int64_t>(durations.size()) != n) {
        throw KokoroAneV3Error::invalidInput("Duration output holds " + std::to_string(durations.size()) +
                                             " values for " + std::to_string(n) + " tokens");
    }
    const MultiArray predDur = v3Int32MultiArray({1, n}, durations);
    const MultiArray d = RunSteps::half("d", postAlbert);
    const MultiArray tEn = RunSteps::half("t_en", postAlbert);

    const auto alignment = steps.predict("Alignment", {{"pred_dur", predDur}, {"d", d}, {"t_en", tEn}});
    const MultiArray asr = RunSteps::half("asr", alignment);
    const MultiArray en = RunSteps::half("en", alignment);

    const auto prosody = steps.predict("Prosody", {{"en", en}, {"style_s", prosodyStyle}});
    // The raw curves are kept beside their half-precision copies because the native source and the
    // Noise model use F0 without that rounding.
    const MultiArray rawF0 = RunSteps::output("F0", prosody);
    const MultiArray rawN = RunSteps::output("N", prosody);
    const MultiArray f0 = KokoroAneV3Pipeline::converted(rawF0, v3Float16Copy);
    const MultiArray noise = KokoroAneV3Pipeline::converted(rawN, v3Float16Copy);

    // One of these two gets set below: either the finished audio, or an intermediate result that
    // the Tail model still has to turn into audio.
    std::optional<MultiArray> waveform;
    std::optional<MultiArray> xPre;
    bool usedFastVocoder = false;
    // A bucket of 0 counts as false and selects the full-length path. With decoder buckets 120 and
    // 200, 121 frames use Decoder_200 and 201 frames fall through.
    if (const int bucket = bucketFor(decoderBuckets_, frames)) {
        usedFastVocoder = true;
        const double start = nowMilliseconds();
        const std::vector<float> f0Values = v3FloatValues(rawF0);
        // The spectrum fills [1, 22, 120T + 1] only from 2T F0 values.
        if (static_cast<std::int64_t>(f0Values.size()) != 2 * frames) {
            throw KokoroAneV3Error::invalidInput("F0 output holds " + std::to_string(f0Values.size()) +
                                                 " values for " + std::to_string(frames) + " frames");
        }
        // For 150 frames, 300 F0 values become 22 rows of 18001 spectrum columns. The excitation
        // covers the real frames, not the bucket.
        const std::vector<float> spectrum = source_.sourceSpectrum(source_.harmonicSource(f0Values));
        const std::int64_t spectrumFrames = 120 * frames + 1;
        const MultiArray har = v3Float32MultiArray({1, 22, spectrumFrames}, spectrum);
        steps.timings["NativeSource"] = nowMilliseconds() - start;

        std::vector<float> maskValues(bucket, 0.0f);
        std::fill_n(maskValues.begin(), frames, 1.0f);
        const auto decoder = steps.predict("Decoder_" + std::to_string(bucket),
                                           {{"asr", RunSteps::resized(asr, bucket)},
                                            {"F0_curve", RunSteps::resized(f0, 2 * bucket)},
                                            {"N_pred", RunSteps::resized(noise, 2 * bucket)},
                                            {"style_timbre", timbreStyle},
                                            {"mask", v3Float16MultiArray({1, 1, bucket}, maskValues)}});
        // The generator's other inputs are sized by the real frame count, so the padded tail of
        // the features has to go.
        const MultiArray features = RunSteps::resized(RunSteps::output("features", decoder), 2 * frames);

        const auto& declared = model("SourceGenerator")->modelDescription().inputDescriptionsByName;
        std::map<std::string, MultiArray> inputs;
        // The inputs that the loaded generator declares decide what it is fed. One with ref_s
        // takes the features under the name x_pre, the whole unsplit style and masks of ones;
        // otherwise the timbre half is enough.
        if (declared.contains("ref_s")) {
            inputs = {{"x_pre", features},
                      {"har", har},
                      {"ref_s", v3Float32MultiArray({1, 256}, style)},
                      {"mask", filled({1, 1, 2 * frames}, 2 * frames, 1.0f, false)},
                      {"mask_x10", filled({1, 1, 20 * frames}, 20 * frames, 1.0f, false)},
                      {"mask_x60", filled({1, 1, spectrumFrames}, spectrumFrames, 1.0f, false)}};
        } else {
            inputs = {{"features", features}, {"har", har}, {"style_timbre", timbreStyle}};
        }
        // The declaration of weights_x10 settles both weight inputs, their presence and their
        // layout. For 30 frames they are [1, 1, 600] and [1, 1, 3601] when its second size is 1,
        // otherwise, or without a constraint, [1, 600, 1] and [1, 3601, 1].
        if (const auto weights = declared.find("weights_x10"); weights != declared.end()) {
            const auto& constraint = weights->second.multiArrayConstraint;
            const bool rowShape = constraint && constraint->shape.size() >= 2 && constraint->shape[1] == 1;
            const MultiArray::Shape x10 = rowShape ? MultiArray::Shape{1, 1, 20 * frames} : MultiArray::Shape{1, 20 * frames, 1};
            const MultiArray::Shape x60 =
                rowShape ? MultiArray::Shape{1, 1, spectrumFrames} : MultiArray::Shape{1, spectrumFrames, 1};
            inputs.emplace("weights_x10", filled(x10, 20 * frames, kGeneratorWeight, true));
            inputs.emplace("weights_x60", filled(x60, spectrumFrames, kGeneratorWeight, true));
        }
        const auto generator = steps.predict("SourceGenerator", std::move(inputs));
        // Finished audio is looked for under two names. Failing both, x_pre is required, and its
        // absence raises the missing-output error.
        if (auto audio = generator->multiArrayValue("audio")) {
            waveform = std::move(audio);
        } else if (auto wave = generator->multiArrayValue("waveform")) {
            waveform = std::move(wave);
        } else {
            xPre = RunSteps::output("x_pre", generator);
        }
    } else {
        // The Noise model gets its timbre and F0 in single precision, unlike the Vocoder below.
        // Nothing is padded on this path.
        const MultiArray timbre32 = v3Float32MultiArray({1, 128}, timbreValues);
        const auto noiseModel =
            steps.predict("Noise", {{"F0_curve", RunSteps::single(rawF0)}, {"style_timbre", timbre32}});
        const MultiArray source0 = RunSteps::half("x_source_0", noiseModel);
        const MultiArray source1 = RunSteps::half("x_source_1", noiseModel);
        const auto vocoder = steps.predict("Vocoder", {{"asr", asr},
                                                       {"F0_curve", f0},
                                                       {"N_pred", noise},
                                                       {"style_timbre", timbreStyle},
                                                       {"x_source_0", source0},
                                                       {"x_source_1", source1}});
        xPre = RunSteps::output("x_pre", vocoder);
    }
    if (xPre) waveform = RunSteps::output("audio", steps.predict("Tail", {{"x_pre", RunSteps::single(*xPre)}}));

    Output result;
    // A waveform is present here: a path that did not set it has set xPre, and the Tail step then
    // filled it or threw.
    result.samples = v3FloatValues(*waveform);
    // For 20 frames exactly 12000 samples are accepted, and a single NaN or infinity rejects the
    // whole result.
    if (static_cast<std::int64_t>(result.samples.size()) != kSamplesPerFrame * frames ||
        !std::all_of(result.samples.begin(), result.samples.end(), [](float sample) { return std::isfinite(sample); })) {
        throw KokoroAneV3Error::invalidInput("Invalid audio output");
    }
    result.acousticFrames = static_cast<int>(frames);
    result.predictedDurations = durations;
    result.timings = std::move(steps.timings);
    result.usedFastVocoder = usedFastVocoder;
    return result;
}

}  // namespace coravox
