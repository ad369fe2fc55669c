/*
 * Installs a folder of synthetic model bundles and answers their predictions with simple formulas
 * that a test can recompute by hand. The constructor writes the bundles and registers a
 * description and an evaluator for each, and every evaluator reaches the layout, the script and
 * the call log through one shared state. An evaluator opens a Run, which calls the script's hook
 * and copies the inputs, then emits its outputs through it; when the Run ends, the finished record
 * joins the log. Frame counts are not passed between stages but read back from tensor lengths, so
 * the shapes one stage emits must fit the arithmetic of the next.
 */
#include "engine/tts-kokoro/testing/toy_kokoro_v3_models.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/ml/float16.h"

namespace coravox::kokorov3test {

using platform::ml::DimensionRange;
using platform::ml::FeatureDescription;
using platform::ml::FeatureProvider;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionContext;

// Owned jointly by the install object and the registered evaluators. The layout is set before any
// model is registered, and evaluators read it and the script without a lock.
struct ToyKokoroV3Install::State {
    ToyKokoroV3Layout layout;
    ToyKokoroV3Script script;
    // Guards `calls` alone; holding it does not protect a change to the script while a model is
    // running.
    mutable std::mutex mutex;
    std::vector<RecordedCall> calls;
};

namespace {

constexpr MultiArrayDataType kF16 = MultiArrayDataType::float16;
constexpr MultiArrayDataType kF32 = MultiArrayDataType::float32;
constexpr MultiArrayDataType kI32 = MultiArrayDataType::int32;
constexpr std::int64_t kHidden = 512;
constexpr std::int64_t kStyled = 640;
constexpr std::int64_t kBert = 768;

using State = ToyKokoroV3Install::State;

FeatureDescription fixedInput(std::string name, MultiArray::Shape shape, MultiArrayDataType type) {
    return platform::ml::multiArrayFeature(std::move(name), std::move(shape), type);
}

// Each range is one dimension, lowest and highest size, so a description can fix some axes and
// leave others open.
FeatureDescription flexible(std::string name, std::vector<DimensionRange> ranges, MultiArrayDataType type) {
    return platform::ml::flexibleMultiArrayFeature(std::move(name), std::move(ranges), type);
}

DimensionRange one() { return {1, 1}; }
DimensionRange exactly(std::int64_t size) { return {size, size}; }
DimensionRange atLeast(std::int64_t size) { return {size, std::nullopt}; }

// The empty shape and float32 are the same for all outputs, even those emitted as float16 such as
// "d"; the real shape and type are chosen when Run::emit makes the array.
FeatureDescription optionalOutput(std::string name) {
    FeatureDescription description = platform::ml::multiArrayFeature(std::move(name), {}, kF32);
    description.isOptional = true;
    return description;
}

// Values are kept as float whatever the element type, so the type is stored beside them for tests
// that check what a stage was really given.
RecordedTensor recorded(const MultiArray& array) {
    return {array.dataType(), array.shape(), array.floatValues()};
}

std::vector<float> inputValues(const FeatureProvider& input, std::string_view name) {
    return testsupport::inputArray(input, name).floatValues();
}

// One model's evaluation: reads inputs, writes and records outputs.
class Run {
public:
    // The hook runs first and with no lock held, so it may block for long, or read the call log,
    // without stalling other models. It runs in free mode too. If it throws, the Run was never
    // constructed, its destructor does not run and the call leaves no record.
    Run(State& state, std::string key, const FeatureProvider& input, PredictionContext& context)
        : state_(state), context_(context), free_(state.layout.free) {
        call_.key = std::move(key);
        if (state_.script.onEvaluate) state_.script.onEvaluate(call_.key);
        if (!free_) {
            // Features that hold no multi-array are left out of the record.
            for (const std::string& name : input.featureNames()) {
                if (auto array = input.multiArrayValue(name)) call_.inputs[name] = recorded(*array);
            }
        }
    }
    // Recording here covers early exits as well: an evaluator that throws halfway still logs its
    // inputs and the outputs emitted so far. Records therefore stand in the order in which runs
    // end, not start, which differs when models overlap.
    ~Run() {
        if (free_) return;
        std::lock_guard lock(state_.mutex);
        state_.calls.push_back(std::move(call_));
    }
    // A copy would append the same call a second time when it is destroyed.
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    bool free() const { return free_; }
    const ToyKokoroV3Script& script() const { return state_.script; }

    // Writes `name` unless the script omits it; `fill` gives the values when not free.
    template <class Fill>
    void emit(const std::string& name, MultiArray::Shape shape, MultiArrayDataType type, Fill&& fill) {
        // Tested before the array is made, so an omitted output is neither produced nor recorded,
        // and its `fill` is not called.
        if (state_.script.omittedOutputs.contains({call_.key, name})) return;
        MultiArray array = context_.makeOutput(name, std::move(shape), type);
        // Free mode stops once the shape exists. The evaluators rely on this: they leave their
        // input vectors empty in free mode, and a `fill` that ran would index into them.
        if (free_) return;
        std::vector<float> values = fill(array.count());
        // The copies below trust the size of `values`, so a wrong count must stop here rather than
        // write past the array.
        if (values.size() != array.count()) throw std::logic_error("toy output of the wrong count");
        if (type == kF32) {
            std::copy(values.begin(), values.end(), array.dataAs<float>());
        } else if (type == kF16) {
            platform::ml::convertFloat32ToFloat16(values.data(), array.dataAs<platform::ml::Float16>(), values.size());
        } else {
            auto* target = array.dataAs<std::int32_t>();
            for (std::size_t i = 0; i < values.size(); ++i) target[i] = static_cast<std::int32_t>(values[i]);
        }
        // Recorded from the array, after conversion, so a float16 output shows its rounded value:
        // a computed 0.1 is logged as about 0.09998. Expected values must be rounded the same way
        // or compared with a tolerance.
        call_.outputs[name] = recorded(array);
    }

private:
    State& state_;
    PredictionContext& context_;
    bool free_;
    // Built without the lock, since no other thread can see it until the destructor moves it into
    // the log.
    RecordedCall call_;
};

// Reads the shape and not the values, so token and frame counts are available in free mode too.
std::int64_t lastDimension(const FeatureProvider& input, std::string_view name) {
    return testsupport::inputArray(input, name).shape().back();
}

// The 600T audio samples (with the script's faults) of a model that has T frames.
void emitAudio(Run& run, const std::string& name, std::int64_t frames) {
    // The clamp keeps a negative delta from giving a negative dimension: 2 frames with −1 give
    // 1199 samples, 0 frames with −1 give 0.
    const std::int64_t count = std::max<std::int64_t>(0, 600 * frames + run.script().audioCountDelta);
    const std::optional<std::size_t> bad = run.script().nonFiniteSampleAt;
    run.emit(name, {1, count}, kF32, [&](std::size_t size) {
        std::vector<float> samples(size);
        for (std::size_t j = 0; j < size; ++j) samples[j] = 0.25f * std::sin(0.013f * static_cast<float>(j));
        // An index past the end leaves the audio finite, and free mode never gets here.
        if (bad && *bad < size) samples[*bad] = std::numeric_limits<float>::infinity();
        return samples;
    });
}

void emitXPre(Run& run, const std::string& name, std::int64_t frames) {
    // The index j runs on through all 22 rows, so rows start at different phases. With 3 frames a
    // row has 361 values; row 1 begins at j = 361, and 361 % 7 = 4 gives 0.5.
    run.emit(name, {1, 22, 120 * frames + 1}, kF16, [](std::size_t size) {
        std::vector<float> values(size);
        for (std::size_t j = 0; j < size; ++j) values[j] = 0.125f * static_cast<float>(j % 7);
        return values;
    });
}

// Serves both kinds of Albert: a bucket of 0 means the flexible model, whose row count follows
// "input_ids".
void evaluateAlbert(State& state, const std::string& key, std::int64_t bucket, const FeatureProvider& input,
                    PredictionContext& context) {
    Run run(state, key, input, context);
    const std::vector<float> ids = run.free() ? std::vector<float>() : inputValues(input, "input_ids");
    const std::vector<float> mask = run.free() ? std::vector<float>() : inputValues(input, "attention_mask");
    std::int64_t rows = bucket > 0 ? bucket : lastDimension(input, "input_ids");
    // The scripted row count applies to bucketed models only; the flexible one keeps its n rows.
    if (bucket > 0 && run.script().bertDurRows) rows = *run.script().bertDurRows;
    run.emit("bert_dur", {1, rows, kBert}, kF32, [&](std::size_t size) {
        std::vector<float> values(size);
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t t = i / kBert;
            // The script may ask for more rows than there are tokens; those extra rows get token
            // value 0 instead of reading past `ids`.
            const float token = t < ids.size() ? ids[t] * mask[t] : 0.0f;
            // i % 4 equals the channel % 4 because 768 is a multiple of 4. For i = 1539, t = 2 and
            // the channel is 3, so the value is ids[2] × mask[2] + 0.75.
            values[i] = token + 0.25f * static_cast<float>(i % 4);
        }
        return values;
    });
}

// "speed" and "attention_mask" are recorded but do not change any output, so a test checks them in
// the call record.
void evaluatePostAlbert(State& state, const FeatureProvider& input, PredictionContext& context) {
    Run run(state, "PostAlbert", input, context);
    const std::int64_t n = lastDimension(input, "input_ids");
    // Scripted durations are used whole, so m may differ from n, while "d" and "t_en" keep n
    // tokens.
    std::vector<float> durations = run.script().durations.value_or(std::vector<float>(n, 1.0f));
    const auto m = static_cast<std::int64_t>(durations.size());
    // emit would leave the array unfilled in free mode, yet the durations decide how many frames
    // the later stages get, so they are written directly.
    if (run.free()) {
        MultiArray array = context.makeOutput("duration", {1, m}, kF32);
        std::copy(durations.begin(), durations.end(), array.dataAs<float>());
    } else {
        run.emit("duration", {1, m}, kF32, [&](std::size_t) { return durations; });
    }
    const std::vector<float> bert = run.free() ? std::vector<float>() : inputValues(input, "bert_dur");
    const std::vector<float> style = run.free() ? std::vector<float>() : inputValues(input, "style_s");
    const std::vector<float> ids = run.free() ? std::vector<float>() : inputValues(input, "input_ids");
    run.emit("d", {1, n, kStyled}, kF16, [&](std::size_t size) {
        std::vector<float> values(size);
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t t = i / kStyled, c = i % kStyled;
            // The 128 style values repeat five times across the 640 channels: channel 130 adds
            // style[2]. As 640 is below 768, the bert_dur channel never wraps.
            values[i] = bert[t * kBert + c % kBert] + style[c % 128];
        }
        return values;
    });
    run.emit("t_en", {1, kHidden, n}, kF16, [&](std::size_t size) {
        std::vector<float> values(size);
        for (std::size_t i = 0; i < size; ++i) {
            // Here the channel is the outer axis, the reverse of "d". With n = 4, i = 9 is channel
            // 2 of token 1.
            const std::size_t c = i / n, t = i % n;
            values[i] = ids[t] + 0.5f * static_cast<float>(c % 2);
        }
        return values;
    });
}

void evaluateAlignment(State& state, const FeatureProvider& input, PredictionContext& context) {
    Run run(state, "Alignment", input, context);
    const MultiArray predDur = testsupport::inputArray(input, "pred_dur");
    std::vector<std::size_t> tokenOfFrame;
    for (std::size_t k = 0; k < predDur.count(); ++k) {
        // Repeats each token index once per frame: durations 2, 0, 3 give 0, 0, 2, 2, 2 and T = 5.
        // A zero or negative duration adds no frame. Free mode needs this too, because T sets the
        // output shapes.
        for (int f = 0; f < static_cast<int>(predDur.value(k)); ++f) tokenOfFrame.push_back(k);
    }
    const auto frames = static_cast<std::int64_t>(tokenOfFrame.size());
    const std::int64_t n = static_cast<std::int64_t>(predDur.count());
    const std::vector<float> d = run.free() ? std::vector<float>() : inputValues(input, "d");
    const std::vector<float> tEn = run.free() ? std::vector<float>() : inputValues(input, "t_en");
    run.emit("asr", {1, kHidden, frames}, kF16, [&](std::size_t size) {
        std::vector<float> values(size);
        for (std::size_t i = 0; i < size; ++i) {
            // "t_en" stores channels first. With n = 3 and the five frames above, i = 7 is channel
            // 1, frame 2, token 2, so it reads tEn[1 × 3 + 2] = tEn[5].
            values[i] = tEn[(i / frames) * n + tokenOfFrame[i % frames]];
        }
        return values;
    });
    run.emit("en", {1, kStyled, frames}, kF16, [&](std::size_t size) {
        std::vector<float> values(size);
        for (std::size_t i = 0; i < size; ++i) {
            // "d" stores tokens first, so this also transposes it. In the same example i = 7 reads
            // d[2 × 640 + 1] = d[1281].
            values[i] = d[tokenOfFrame[i % frames] * kStyled + i / frames];
        }
        return values;
    });
}

void evaluateProsody(State& state, const FeatureProvider& input, PredictionContext& context) {
    Run run(state, "Prosody", input, context);
    const std::int64_t frames = lastDimension(input, "en");
    std::vector<float> f0;
    // A scripted curve replaces the default entirely, and f0CountDelta is then ignored.
    if (run.script().f0) {
        f0 = *run.script().f0;
    } else {
        // With 5 frames and a delta of −1 the curve has 9 values, while "N" below still has 10;
        // that mismatch is what the delta is for.
        f0.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, 2 * frames + run.script().f0CountDelta)));
        if (!run.free()) {
            for (std::size_t i = 0; i < f0.size(); ++i) f0[i] = 150.0f + 50.0f * std::sin(0.07f * static_cast<float>(i));
        }
    }
    // The shape comes from the vector itself, so a scripted or shortened curve still passes emit's
    // count check.
    run.emit("F0", {1, static_cast<std::int64_t>(f0.size())}, kF32, [&](std::size_t) { return f0; });
    run.emit("N", {1, 2 * frames}, kF32, [](std::size_t size) {
        std::vector<float> values(size);
        // Cycles from −0.5 (i = 0) through 0 (i = 4) to 0.375 (i = 7).
        for (std::size_t i = 0; i < size; ++i) values[i] = 0.125f * static_cast<float>(i % 8) - 0.5f;
        return values;
    });
}

// The output covers the whole bucket, padding included. "asr", "mask" and "style_timbre" are
// recorded but do not affect it.
void evaluateDecoder(State& state, const std::string& key, std::int64_t bucket, const FeatureProvider& input,
                     PredictionContext& context) {
    Run run(state, key, input, context);
    const std::vector<float> f0 = run.free() ? std::vector<float>() : inputValues(input, "F0_curve");
    const std::vector<float> noise = run.free() ? std::vector<float>() : inputValues(input, "N_pred");
    run.emit("features", {1, kHidden, 2 * bucket}, kF16, [&](std::size_t size) {
        std::vector<float> values(size);
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t c = i / (2 * bucket), j = i % (2 * bucket);
            // Dividing by 256 brings the pitch near the size of the other terms. With N_pred =
            // −0.5, F0 = 150 and c = 5 the result is −0.5 + 0.5859375 + 1 = 1.0859375.
            values[i] = noise[j] + f0[j] / 256.0f + static_cast<float>(c % 4);
        }
        return values;
    });
}

void evaluateGenerator(State& state, const FeatureProvider& input, PredictionContext& context) {
    Run run(state, "SourceGenerator", input, context);
    // Inverts the length 120T + 1 of "har": 601 gives 5 frames.
    const std::int64_t frames = (lastDimension(input, "har") - 1) / 120;
    switch (run.script().generatorOutput) {
    case ToyGeneratorOutput::audio: emitAudio(run, "audio", frames); break;
    case ToyGeneratorOutput::waveform: emitAudio(run, "waveform", frames); break;
    case ToyGeneratorOutput::xPre: emitXPre(run, "x_pre", frames); break;
    // The run is still logged, with its inputs and no outputs.
    case ToyGeneratorOutput::none: break;
    }
}

void evaluateNoise(State& state, const FeatureProvider& input, PredictionContext& context) {
    Run run(state, "Noise", input, context);
    const std::int64_t frames = lastDimension(input, "F0_curve") / 2;
    // One level fills both sources. The default curve starts at 150, which gives 0.15.
    const float level = run.free() ? 0.0f : inputValues(input, "F0_curve").front() / 1000.0f;
    const auto constant = [level](std::size_t size) { return std::vector<float>(size, level); };
    run.emit("x_source_0", {1, 22, 20 * frames}, kF32, constant);
    run.emit("x_source_1", {1, 22, 120 * frames + 1}, kF32, constant);
}

void evaluateVocoder(State& state, const FeatureProvider& input, PredictionContext& context) {
    Run run(state, "Vocoder", input, context);
    emitXPre(run, "x_pre", lastDimension(input, "asr"));
}

// Undoes the length emitXPre gives: 361 columns mean 3 frames and so 1800 samples before any
// scripted delta.
void evaluateTail(State& state, const FeatureProvider& input, PredictionContext& context) {
    Run run(state, "Tail", input, context);
    emitAudio(run, "audio", (lastDimension(input, "x_pre") - 1) / 120);
}

FeatureDescription styleInput(const char* name, MultiArrayDataType type) {
    return fixedInput(name, {1, 128}, type);
}

// The forms differ only in which axis is open. Call it for a declared form: `none` would come out
// as the column shape.
FeatureDescription weightsInput(const char* name, ToyWeightsDeclaration form) {
    return form == ToyWeightsDeclaration::rowShape ? flexible(name, {one(), one(), atLeast(40)}, kF16)
                                                   : flexible(name, {one(), atLeast(40), one()}, kF16);
}

std::vector<FeatureDescription> generatorInputs(const ToyKokoroV3Layout& layout) {
    std::vector<FeatureDescription> inputs = {flexible("har", {one(), exactly(22), atLeast(1)}, kF32)};
    if (layout.generatorDeclaresRefS) {
        // This input is 512 channels wide. It shares its name, but not its width, with the 22-row
        // "x_pre" that the generator can return and the tail reads.
        inputs.push_back(flexible("x_pre", {one(), exactly(kHidden), atLeast(1)}, kF16));
        inputs.push_back(fixedInput("ref_s", {1, 256}, kF32));
        for (const char* name : {"mask", "mask_x10", "mask_x60"}) {
            inputs.push_back(flexible(name, {one(), one(), atLeast(1)}, kF32));
        }
    } else {
        inputs.push_back(flexible("features", {one(), exactly(kHidden), atLeast(1)}, kF16));
        inputs.push_back(styleInput("style_timbre", kF16));
    }
    // Independent of the choice above, so weights can be combined with either set of inputs.
    if (layout.generatorWeights != ToyWeightsDeclaration::none) {
        inputs.push_back(weightsInput("weights_x10", layout.generatorWeights));
        inputs.push_back(weightsInput("weights_x60", layout.generatorWeights));
    }
    return inputs;
}

std::vector<FeatureDescription> outputs(std::initializer_list<const char*> names) {
    std::vector<FeatureDescription> described;
    for (const char* name : names) described.push_back(optionalOutput(name));
    return described;
}

}  // namespace

void writeToyNativeSource(const std::filesystem::path& file) {
    std::vector<float> real, imag;
    // Bins 0 to 10 are the one-sided spectrum of a real 20-point frame (20 / 2 + 1 = 11). Each
    // basis is flattened bin by bin, with entry (k, i) at k × 20 + i, 220 values in all.
    for (int k = 0; k <= 10; ++k) {
        for (int i = 0; i < 20; ++i) {
            // A periodic Hann window: dividing by 20 rather than 19 gives 0 at i = 0, 0.5 at i = 5
            // and 1 at i = 10.
            const double window = 0.5 - 0.5 * std::cos(2 * M_PI * i / 20);
            real.push_back(static_cast<float>(window * std::cos(2 * M_PI * k * i / 20)));
            // The minus sign follows the forward transform, whose kernel is cos − i·sin.
            imag.push_back(static_cast<float>(-window * std::sin(2 * M_PI * k * i / 20)));
        }
    }
    const nlohmann::json document = {{"linear_weights", {0.9, -0.4, 0.3, 0.25, -0.2, 0.15, 0.1, -0.05, 0.02}},
                                     {"linear_bias", 0.01},
                                     {"real_basis", real},
                                     {"imag_basis", imag}};
    // An output stream does not create missing folders.
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // function returns.
    std::ofstream(file) << document.dump();
}

ToyKokoroV3Install::ToyKokoroV3Install(const std::filesystem::path& root,
                                       testsupport::SyntheticModelRegistry& registry, ToyKokoroV3Layout layout)
    : root_(root), state_(std::make_shared<State>()) {
    // Must come before the registrations, which read the buckets and the generator's form from it.
    state_->layout = std::move(layout);
    // Evaluators capture this pointer by value and not `this`, so registered models can still run
    // after the install object is gone.
    const std::shared_ptr<State> state = state_;
    writeToyNativeSource(fastDirectory() / "native-source.json");
    // Made explicitly so that the folder exists even when the layout lists no decoder buckets.
    std::filesystem::create_directories(decoderDirectory());

    // The bundle's file name is separate from the key in the call log: "KokoroProsody_v2" on disk
    // is logged as "Prosody", and script omissions use the logged key.
    const auto add = [&registry](const std::filesystem::path& folder, const std::string& name,
                                 platform::ml::ModelDescription description, testsupport::SyntheticModel::Evaluate evaluate) {
        const std::filesystem::path bundle = testsupport::SyntheticModelRegistry::writeBundle(folder, name + ".mlmodelc");
        registry.add(bundle, std::move(description), std::move(evaluate));
    };
    // Token limits of the flexible base models; the bucketed ones below have fixed sizes instead.
    const DimensionRange tokens{2, 512};

    add(baseDirectory(), "KokoroAlbert",
        testsupport::describedModel({flexible("input_ids", {one(), tokens}, kI32),
                                     flexible("attention_mask", {one(), tokens}, kI32)},
                                    outputs({"bert_dur"})),
        [state](const FeatureProvider& input, platform::ml::ModelState*, PredictionContext& context) {
            evaluateAlbert(*state, "Albert", 0, input, context);
        });
    // Takes "bert_dur" as float16 although Albert emits float32, so the caller has to convert
    // between the two.
    add(baseDirectory(), "KokoroPostAlbert",
        testsupport::describedModel({flexible("bert_dur", {one(), tokens, exactly(kBert)}, kF16),
                                     flexible("input_ids", {one(), tokens}, kI32),
                                     flexible("attention_mask", {one(), tokens}, kI32), styleInput("style_s", kF16),
                                     fixedInput("speed", {1}, kF16)},
                                    outputs({"duration", "d", "t_en"})),
        [state](const FeatureProvider& input, platform::ml::ModelState*, PredictionContext& context) {
            evaluatePostAlbert(*state, input, context);
        });
    add(baseDirectory(), "KokoroAlignment",
        testsupport::describedModel({flexible("pred_dur", {one(), tokens}, kI32),
                                     flexible("d", {one(), tokens, exactly(kStyled)}, kF16),
                                     flexible("t_en", {one(), exactly(kHidden), tokens}, kF16)},
                                    outputs({"asr", "en"})),
        [state](const FeatureProvider& input, platform::ml::ModelState*, PredictionContext& context) {
            evaluateAlignment(*state, input, context);
        });
    add(baseDirectory(), "KokoroProsody_v2",
        testsupport::describedModel(
            {flexible("en", {one(), exactly(kStyled), atLeast(1)}, kF16), styleInput("style_s", kF16)},
            outputs({"F0", "N"})),
        [state](const FeatureProvider& input, platform::ml::ModelState*, PredictionContext& context) {
            evaluateProsody(*state, input, context);
        });
    // Wants the curve and the timbre as float32, while the vocoder below declares both, and the
    // two sources made here, as float16.
    add(baseDirectory(), "KokoroNoise_v2",
        testsupport::describedModel(
            {flexible("F0_curve", {one(), atLeast(1)}, kF32), styleInput("style_timbre", kF32)},
            outputs({"x_source_0", "x_source_1"})),
        [state](const FeatureProvider& input, platform::ml::ModelState*, PredictionContext& context) {
            evaluateNoise(*state, input, context);
        });
    add(baseDirectory(), "KokoroVocoder",
        testsupport::describedModel({flexible("asr", {one(), exactly(kHidden), atLeast(1)}, kF16),
                                     flexible("F0_curve", {one(), atLeast(1)}, kF16),
                                     flexible("N_pred", {one(), atLeast(1)}, kF16), styleInput("style_timbre", kF16),
                                     flexible("x_source_0", {one(), exactly(22), atLeast(1)}, kF16),
                                     flexible("x_source_1", {one(), exactly(22), atLeast(1)}, kF16)},
                                    outputs({"x_pre"})),
        [state](const FeatureProvider& input, platform::ml::ModelState*, PredictionContext& context) {
            evaluateVocoder(*state, input, context);
        });
    // Declares float32 although the vocoder emits "x_pre" as float16, one more conversion left to
    // the caller.
    add(baseDirectory(), "KokoroTail_v2",
        testsupport::describedModel({flexible("x_pre", {one(), exactly(22), atLeast(1)}, kF32)}, outputs({"audio"})),
        [state](const FeatureProvider& input, platform::ml::ModelState*, PredictionContext& context) {
            evaluateTail(*state, input, context);
        });

    // Every bucket is a bundle of its own with fixed shapes, so shorter input must be padded to
    // the bucket. The key carries the size, which lets a test see which bucket was chosen.
    for (const int bucket : state_->layout.albertBuckets) {
        const std::string key = "Albert_" + std::to_string(bucket);
        add(fastDirectory(), "KokoroAlbert_" + std::to_string(bucket),
            testsupport::describedModel(
                {fixedInput("input_ids", {1, bucket}, kI32), fixedInput("attention_mask", {1, bucket}, kI32)},
                outputs({"bert_dur"})),
            [state, key, bucket](const FeatureProvider& input, platform::ml::ModelState*, PredictionContext& context) {
                evaluateAlbert(*state, key, bucket, input, context);
            });
    }
    // The curves have two values per frame: bucket 120 takes 240 of each.
    for (const int bucket : state_->layout.decoderBuckets) {
        const std::string key = "Decoder_" + std::to_string(bucket);
        add(decoderDirectory(), "KokoroDecoderPre_" + std::to_string(bucket),
            testsupport::describedModel(
                {fixedInput("asr", {1, kHidden, bucket}, kF16), fixedInput("F0_curve", {1, 2 * bucket}, kF16),
                 fixedInput("N_pred", {1, 2 * bucket}, kF16), styleInput("style_timbre", kF16),
                 fixedInput("mask", {1, 1, bucket}, kF16)},
                outputs({"features"})),
            [state, key, bucket](const FeatureProvider& input, platform::ml::ModelState*, PredictionContext& context) {
                evaluateDecoder(*state, key, bucket, input, context);
            });
    }
    // One flexible model serves all frame counts. All three possible outputs are declared because
    // the script may switch between them after registration.
    add(fastDirectory(), "KokoroSourceGenerator",
        testsupport::describedModel(generatorInputs(state_->layout), outputs({"audio", "waveform", "x_pre"})),
        [state](const FeatureProvider& input, platform::ml::ModelState*, PredictionContext& context) {
            evaluateGenerator(*state, input, context);
        });
}

// Evaluators read the same object, so a change applies to the next run without registering
// anything again.
ToyKokoroV3Script& ToyKokoroV3Install::script() { return state_->script; }

// Returns a copy made under the lock, so the caller can go through it while further models run.
std::vector<RecordedCall> ToyKokoroV3Install::calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

// A model that ran twice appears twice. In free mode the list stays empty.
std::vector<std::string> ToyKokoroV3Install::keysRun() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> keys;
    for (const RecordedCall& call : state_->calls) keys.push_back(call.key);
    return keys;
}

// Searches from the newest record back. The result is a copy, since a reference into the log could
// be invalidated by the next run.
std::optional<RecordedCall> ToyKokoroV3Install::lastCall(std::string_view key) const {
    std::lock_guard lock(state_->mutex);
    for (auto it = state_->calls.rbegin(); it != state_->calls.rend(); ++it) {
        if (it->key == key) return *it;
    }
    return std::nullopt;
}

// Leaves script and layout as they are. A model still running at this moment adds its record
// afterwards, so clear between runs.
void ToyKokoroV3Install::clearCalls() {
    std::lock_guard lock(state_->mutex);
    state_->calls.clear();
}

}  // namespace coravox::kokorov3test
