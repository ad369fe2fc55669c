/*
 * Imitates the seven-stage Kokoro chain with small arithmetic models, so that a test can predict
 * each tensor by hand and notice a swapped, misshapen or stale input. One table describes the
 * tensors of each stage; it shapes the model descriptions at construction and the output types at
 * evaluation. A prediction records its inputs, passes the optional gate and failure, computes its
 * outputs and records them too. The caller carries tensors from stage to stage, including the
 * changes of name and type between them. A mutex guards the recorded tensors, which other threads
 * may read while a stage is held.
 */
#include "engine/tts-kokoro/testing/toy_kokoro_stage_models.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-kokoro/kokoro_ane_synthesis_result.h"

namespace coravox::kokorotest {

using platform::ml::DimensionRange;
using platform::ml::FeatureDescription;
using platform::ml::FeatureProvider;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionContext;

namespace {

constexpr std::int64_t kToyBertWidth = 768;
// These two widths are far smaller than the BERT width, yet differ from each other, so mixing up
// the d and t_en tensors shows in their shapes.
constexpr std::int64_t kToyDWidth = 4;
constexpr std::int64_t kToyTextRows = 3;
constexpr std::int64_t kToySamplesPerFrame = 600;
constexpr MultiArrayDataType kF16 = MultiArrayDataType::float16;
constexpr MultiArrayDataType kF32 = MultiArrayDataType::float32;
constexpr MultiArrayDataType kI32 = MultiArrayDataType::int32;

struct ToyOutputPlan {
    std::string name;
    std::size_t rank;
    MultiArrayDataType type;
};

struct ToyStagePlan {
    std::vector<FeatureDescription> inputs;
    std::vector<ToyOutputPlan> outputs;
};

// Batch of 1, every other dimension free.
FeatureDescription toyFlexible(std::string name, std::size_t rank, MultiArrayDataType type) {
    std::vector<DimensionRange> ranges(rank, DimensionRange{0, std::nullopt});
    ranges.front() = DimensionRange{1, 1};
    return platform::ml::flexibleMultiArrayFeature(std::move(name), std::move(ranges), type);
}

FeatureDescription toyStyle(std::string name, MultiArrayDataType type) {
    return platform::ml::multiArrayFeature(std::move(name), {1, 128}, type);
}

// Names and types do not line up between stages, and the caller has to bridge that: "duration" is
// float32 but enters alignment as int32 "pred_dur", and "F0" and "N" become "F0_curve" and
// "N_pred". The noise stage takes "F0_curve" as float32, the vocoder as float16. Evaluation looks
// its outputs up here by name, so a name changed here must change there as well.
ToyStagePlan toyStagePlan(KokoroAneStage stage) {
    switch (stage) {
        case KokoroAneStage::albert:
            return {{toyFlexible("input_ids", 2, kI32), toyFlexible("attention_mask", 2, kI32)},
                    {{"bert_dur", 3, kF16}}};
        case KokoroAneStage::postAlbert:
            return {{toyFlexible("bert_dur", 3, kF16), toyFlexible("input_ids", 2, kI32), toyStyle("style_s", kF16),
                     platform::ml::multiArrayFeature("speed", {1}, kF16), toyFlexible("attention_mask", 2, kI32)},
                    {{"duration", 2, kF32}, {"d", 3, kF16}, {"t_en", 3, kF16}}};
        case KokoroAneStage::alignment:
            return {{toyFlexible("pred_dur", 2, kI32), toyFlexible("d", 3, kF16), toyFlexible("t_en", 3, kF16)},
                    {{"en", 3, kF16}, {"asr", 3, kF16}}};
        case KokoroAneStage::prosody:
            return {{toyFlexible("en", 3, kF16), toyStyle("style_s", kF16)}, {{"F0", 2, kF32}, {"N", 2, kF32}}};
        case KokoroAneStage::noise:
            return {{toyFlexible("F0_curve", 2, kF32), toyStyle("style_timbre", kF32)},
                    {{"x_source_0", 2, kF16}, {"x_source_1", 2, kF16}}};
        case KokoroAneStage::vocoder:
            return {{toyFlexible("asr", 3, kF16), toyFlexible("F0_curve", 2, kF16), toyFlexible("N_pred", 2, kF16),
                     toyFlexible("x_source_0", 2, kF16), toyFlexible("x_source_1", 2, kF16),
                     toyStyle("style_timbre", kF16)},
                    {{"x_pre", 2, kF32}}};
        case KokoroAneStage::tail:
            return {{toyFlexible("x_pre", 2, kF32)}, {{"audio", 2, kF32}}};
    }
    // Reached only by a value outside the enumerators; the empty plan has neither inputs nor
    // outputs.
    return {};
}

// An override is keyed by output name alone. The description and the emitted array both ask here,
// so the declared and the actual type stay the same.
MultiArrayDataType toyOutputType(const ToyKokoroStageOptions& options, const ToyOutputPlan& plan) {
    const auto found = options.outputTypes.find(plan.name);
    return found == options.outputTypes.end() ? plan.type : found->second;
}

// An empty shape counts as 1 and a dimension of 0 makes the count 0, in which case an output is
// emitted without elements.
std::int64_t toyCount(const MultiArray::Shape& shape) {
    std::int64_t count = 1;
    for (const std::int64_t dimension : shape) count *= dimension;
    return count;
}

// The value at `index` of a list the chain sized, or a failure naming what fell short.
float toyAt(const std::vector<float>& values, std::int64_t index, const char* what) {
    // The negative test must come before the cast, which would turn a negative index into a huge
    // one. Alignment relies on it: with no tokens in "d" but a positive duration, the token
    // becomes -1 and the first index -4, which ends in this exception.
    if (index < 0 || static_cast<std::size_t>(index) >= values.size()) {
        throw std::invalid_argument(std::string("toy stage input too short: ") + what);
    }
    return values[static_cast<std::size_t>(index)];
}

}  // namespace

ToyStageFailure::ToyStageFailure(KokoroAneStage stage)
    : std::runtime_error("toy " + std::string(rawValue(stage)) + " failed") {}

ToyKokoroStageModels::ToyKokoroStageModels(ToyKokoroStageOptions options) : options_(std::move(options)) {
    for (const KokoroAneStage stage : allCases<KokoroAneStage>()) {
        ToyStagePlan plan = toyStagePlan(stage);
        std::vector<FeatureDescription> outputs;
        for (const ToyOutputPlan& output : plan.outputs) {
            // An omitted output is left out of the description here and skipped again at
            // evaluation, so the model neither declares nor delivers it.
            if (options_.omittedOutputs.contains(output.name)) continue;
            outputs.push_back(toyFlexible(output.name, output.rank, toyOutputType(options_, output)));
            // toyFlexible fixes the first dimension to 1, which is kept for inputs. For outputs
            // the range is opened, so the description promises nothing about the leading extent,
            // although evaluation emits 1.
            outputs.back().multiArrayConstraint->shapeConstraint.sizeRangeForDimension.front() =
                DimensionRange{0, std::nullopt};
        }
        // The callback captures this object by raw pointer. The object must therefore stay at its
        // address and outlive every prediction, even one made through a model pointer that a
        // caller still holds.
        models_[stage] = std::make_shared<testsupport::SyntheticModel>(
            testsupport::describedModel(std::move(plan.inputs), std::move(outputs)),
            [this, stage](const FeatureProvider& input, platform::ml::ModelState*, PredictionContext& context) {
                evaluateStage(stage, input, context);
            });
    }
}

std::shared_ptr<platform::ml::Model> ToyKokoroStageModels::model(KokoroAneStage stage) const {
    // Counted before the check, so a lookup that fails as not loaded is included.
    ++lookups_;
    if (options_.unloadedStage == stage) throw KokoroAneError::modelNotLoaded(std::string(bundleName(stage)));
    return models_.at(stage);
}

std::size_t ToyKokoroStageModels::predictionCount(KokoroAneStage stage) const {
    return models_.at(stage)->predictionCount();
}

std::size_t ToyKokoroStageModels::totalPredictions() const {
    std::size_t total = 0;
    for (const auto& [stage, model] : models_) total += model->predictionCount();
    return total;
}

// Gives the tensor of the stage's latest prediction, as each run overwrites the entry of the one
// before. It is empty if the stage has not run or has no input of that name.
std::optional<MultiArray> ToyKokoroStageModels::input(KokoroAneStage stage, const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = inputs_.find({stage, name});
    if (found == inputs_.end()) return std::nullopt;
    return found->second;
}

std::optional<MultiArray> ToyKokoroStageModels::output(KokoroAneStage stage, const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = outputs_.find({stage, name});
    if (found == outputs_.end()) return std::nullopt;
    return found->second;
}

// The order of the steps is what tests can observe. Inputs are recorded first, so they can be read
// even when the stage fails; the gate comes next, and its own failure takes precedence over the
// configured failing stage. Outputs are recorded one by one as they are emitted, so an exception
// halfway leaves the earlier ones in place.
void ToyKokoroStageModels::evaluateStage(KokoroAneStage stage, const FeatureProvider& input,
                                         PredictionContext& context) const {
    {
        // The lock ends with this block, before the gate. If it were held during the wait, a test
        // calling input() or output() while the stage is blocked would block as well.
        std::lock_guard lock(mutex_);
        for (const auto& [name, description] : models_.at(stage)->modelDescription().inputDescriptionsByName) {
            inputs_.insert_or_assign({stage, name}, testsupport::inputArray(input, name));
        }
    }
    if (options_.gate && options_.gate->stage == stage) {
        // Signals that the stage has been reached, then holds the predicting thread until the test
        // releases it. The inputs are already recorded by the time the signal is given.
        options_.gate->entered.count_down();
        options_.gate->release.wait();
        if (options_.gate->failAfterRelease) throw ToyStageFailure(stage);
    }
    if (options_.failingStage == stage) throw ToyStageFailure(stage);

    // Each tensor is read as a flat list of floats, integer ids included; the code below indexes
    // these lists in row-major order, last dimension fastest.
    const auto values = [&input](const char* name) { return testsupport::inputArray(input, name).floatValues(); };
    const auto shapeOf = [&input](const char* name) { return testsupport::inputArray(input, name).shape(); };
    const ToyStagePlan plan = toyStagePlan(stage);
    // The name must be one the plan lists for this stage, since the search result is dereferenced
    // without a test. The content must hold at least as many values as the shape has elements.
    const auto emit = [&](const std::string& name, MultiArray::Shape shape, const std::vector<float>& content) {
        if (options_.omittedOutputs.contains(name)) return;
        const auto planned = std::find_if(plan.outputs.begin(), plan.outputs.end(),
                                          [&name](const ToyOutputPlan& output) { return output.name == name; });
        const MultiArrayDataType type = toyOutputType(options_, *planned);
        const std::int64_t count = toyCount(shape);
        std::optional<MultiArray> array;
        if (options_.stridedOutputs.contains(name)) {
            array = testsupport::spacedArray(shape, type);
        } else {
            array = MultiArray(shape, type);
        }
        // Values are written one by one by element index and not copied as a block, so the same
        // loop fills both a dense and a spaced array.
        for (std::int64_t index = 0; index < count; ++index) {
            array->setValue(static_cast<std::size_t>(index), content[static_cast<std::size_t>(index)]);
        }
        context.setOutput(name, *array);
        // What is recorded is the array itself, so output() shows the values in the type that was
        // emitted, with any rounding that type brings.
        std::lock_guard lock(mutex_);
        outputs_.insert_or_assign({stage, name}, *array);
    };

    switch (stage) {
        case KokoroAneStage::albert: {
            const std::vector<float> ids = values("input_ids");
            const auto n = static_cast<std::int64_t>(ids.size());
            std::vector<float> bert(static_cast<std::size_t>(n * kToyBertWidth));
            for (std::int64_t i = 0; i < n; ++i) {
                for (std::int64_t j = 0; j < kToyBertWidth; ++j) {
                    // The fraction repeats every 8 columns: token id 5 gives 5.375 in column 3 and
                    // again in column 11.
                    bert[static_cast<std::size_t>(i * kToyBertWidth + j)] =
                        ids[static_cast<std::size_t>(i)] + static_cast<float>(j % 8) / 8.0f;
                }
            }
            emit("bert_dur", {1, n, kToyBertWidth}, bert);
            break;
        }
        case KokoroAneStage::postAlbert: {
            const std::vector<float> ids = values("input_ids");
            const std::vector<float> bert = values("bert_dur");
            const std::vector<float> style = values("style_s");
            const float speed = values("speed").at(0);
            const auto n = static_cast<std::int64_t>(ids.size());
            std::vector<float> durations;
            // Without an override, an id from 0 upwards lasts 1 to 3 frames: id 5 gives 1 + 5 mod
            // 3 = 3, id 3 gives 1. Overriding durations are emitted as they are, and their number
            // may differ from the number of tokens.
            if (options_.rawDurations) {
                durations = *options_.rawDurations;
            } else {
                for (const float id : ids) durations.push_back(1.0f + static_cast<float>(std::llround(id) % 3));
            }
            emit("duration", {1, static_cast<std::int64_t>(durations.size())}, durations);
            std::vector<float> d(static_cast<std::size_t>(n * kToyDWidth));
            for (std::int64_t i = 0; i < n; ++i) {
                for (std::int64_t c = 0; c < kToyDWidth; ++c) {
                    // Uses only the first four BERT columns and style values. With id 5, speed 1
                    // and a style value of 0.5, column 1 gives 5.125 + 1 + 0.5 = 6.625.
                    d[static_cast<std::size_t>(i * kToyDWidth + c)] =
                        toyAt(bert, i * kToyBertWidth + c, "bert_dur") + speed + style[static_cast<std::size_t>(c)];
                }
            }
            emit("d", {1, n, kToyDWidth}, d);
            std::vector<float> tEn(static_cast<std::size_t>(kToyTextRows * n));
            for (std::int64_t c = 0; c < kToyTextRows; ++c) {
                for (std::int64_t i = 0; i < n; ++i) {
                    // Rows come first here, whereas "d" above has tokens first. With id 5 and
                    // speed 2, row 2 holds 5 × 2 + 2 = 12.
                    tEn[static_cast<std::size_t>(c * n + i)] =
                        ids[static_cast<std::size_t>(i)] * speed + static_cast<float>(c);
                }
            }
            emit("t_en", {1, kToyTextRows, n}, tEn);
            break;
        }
        case KokoroAneStage::alignment: {
            const std::vector<float> durations = values("pred_dur");
            const std::vector<float> d = values("d");
            const std::vector<float> tEn = values("t_en");
            const std::int64_t n = shapeOf("d").at(1);
            // Lists the source token of every output frame: durations 2, 1, 3 give 0, 0, 1, 2, 2,
            // 2, hence 6 frames. A duration that rounds to zero or less adds no frame.
            std::vector<std::int64_t> tokenOfFrame;
            for (std::size_t k = 0; k < durations.size(); ++k) {
                // Durations beyond the last token are credited to that token, so a longer list
                // still yields frames with valid indices.
                const auto token = std::min<std::int64_t>(static_cast<std::int64_t>(k), n - 1);
                for (std::int64_t repeat = 0; repeat < std::llround(durations[k]); ++repeat) {
                    tokenOfFrame.push_back(token);
                }
            }
            const auto frames = static_cast<std::int64_t>(tokenOfFrame.size());
            std::vector<float> en(static_cast<std::size_t>(kToyDWidth * frames));
            std::vector<float> asr(static_cast<std::size_t>(kToyTextRows * frames));
            for (std::int64_t f = 0; f < frames; ++f) {
                const std::int64_t token = tokenOfFrame[static_cast<std::size_t>(f)];
                for (std::int64_t c = 0; c < kToyDWidth; ++c) {
                    // This transposes: "d" is stored token by token, "en" channel by channel. With
                    // the 6 frames above, channel 1 of frame 2 belongs to token 1, so element 1 ×
                    // 6 + 2 = 8 is read from element 1 × 4 + 1 = 5.
                    en[static_cast<std::size_t>(c * frames + f)] = toyAt(d, token * kToyDWidth + c, "d");
                }
                for (std::int64_t c = 0; c < kToyTextRows; ++c) {
                    asr[static_cast<std::size_t>(c * frames + f)] = toyAt(tEn, c * n + token, "t_en");
                }
            }
            emit("en", {1, kToyDWidth, frames}, en);
            emit("asr", {1, kToyTextRows, frames}, asr);
            break;
        }
        case KokoroAneStage::prosody: {
            const std::vector<float> en = values("en");
            const std::vector<float> style = values("style_s");
            const std::int64_t frames = shapeOf("en").at(2);
            std::vector<float> f0(static_cast<std::size_t>(2 * frames));
            std::vector<float> noise(f0.size());
            for (std::int64_t f = 0; f < frames; ++f) {
                for (std::size_t h = 0; h < 2; ++h) {
                    // Each frame yields two neighbouring values, so frame 3 fills elements 6 and
                    // 7. Both curves are thus twice as long as "en" has frames, which the vocoder
                    // depends on.
                    const auto at = static_cast<std::size_t>(2 * f) + h;
                    // F0 reads channel 0 of "en" and N reads channel 1, which starts at element
                    // `frames`. One third has no exact binary form, so narrowing this float32
                    // curve to the vocoder's float16 input generally changes its values.
                    f0[at] = toyAt(en, f, "en") + style[h] + 1.0f / 3.0f;
                    noise[at] = toyAt(en, frames + f, "en") - style[h];
                }
            }
            emit("F0", {1, 2 * frames}, f0);
            emit("N", {1, 2 * frames}, noise);
            break;
        }
        case KokoroAneStage::noise: {
            const std::vector<float> f0 = values("F0_curve");
            const std::vector<float> timbre = values("style_timbre");
            std::vector<float> source0(f0.size());
            std::vector<float> source1(f0.size());
            for (std::size_t t = 0; t < f0.size(); ++t) {
                // One source is a product and the other a sum, and the vocoder adds the first but
                // subtracts the second, so exchanging them generally changes the audio.
                source0[t] = f0[t] * timbre[0];
                source1[t] = f0[t] + timbre[1];
            }
            const auto count = static_cast<std::int64_t>(f0.size());
            emit("x_source_0", {1, count}, source0);
            emit("x_source_1", {1, count}, source1);
            break;
        }
        case KokoroAneStage::vocoder: {
            const std::vector<float> asr = values("asr");
            const std::vector<float> f0 = values("F0_curve");
            const std::vector<float> noise = values("N_pred");
            const std::vector<float> source0 = values("x_source_0");
            const std::vector<float> source1 = values("x_source_1");
            const std::vector<float> timbre = values("style_timbre");
            const std::int64_t frames = shapeOf("asr").at(2);
            const std::int64_t samples = kToySamplesPerFrame * frames;
            std::vector<float> xPre(static_cast<std::size_t>(samples));
            for (std::int64_t s = 0; s < samples; ++s) {
                // Maps a sample to its frame and half-frame: sample 1000 lies in frame 1 and
                // half-frame 3. The highest half-frame is 2 × frames - 1, just the last element of
                // a full curve.
                const std::int64_t f = s / kToySamplesPerFrame;
                const std::int64_t t = s / (kToySamplesPerFrame / 2);
                // Every input takes part in each sample, so a wrong one shows up in the waveform;
                // of "asr" only row 0 is read. A curve that is too short throws with its name,
                // while surplus values go unnoticed. The last term is a ramp from 0 to just below
                // 1 that restarts with each half-frame; sample 1000 adds 100 / 300.
                xPre[static_cast<std::size_t>(s)] = toyAt(f0, t, "F0_curve") + toyAt(noise, t, "N_pred") +
                                                    toyAt(asr, f, "asr") + toyAt(source0, t, "x_source_0") -
                                                    toyAt(source1, t, "x_source_1") + timbre[2] +
                                                    static_cast<float>(s % 300) / 300.0f;
            }
            emit("x_pre", {1, samples}, xPre);
            break;
        }
        case KokoroAneStage::tail: {
            std::vector<float> audio = values("x_pre");
            for (float& sample : audio) sample /= 2.0f;
            // The replacement comes after the halving, so the given value reaches the output
            // unscaled. An index past the end throws, and no audio is emitted.
            if (options_.tailSample) audio.at(options_.tailSample->first) = options_.tailSample->second;
            emit("audio", {1, static_cast<std::int64_t>(audio.size())}, audio);
            break;
        }
    }
}

}  // namespace coravox::kokorotest
