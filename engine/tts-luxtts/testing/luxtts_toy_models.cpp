/*
 * Builds small arithmetic models and registers them at the bundle paths of a LuxTTS repository.
 * One table of bundles drives both the path listing and the registration, and one list of inputs
 * per kind serves as the declared description and as the check on what arrives. A prediction
 * checks its inputs, records them, copies the current options, applies a fault set for its path,
 * then computes its output from the recorded inputs. The registered closures and the
 * LuxTtsToyModels object share one State behind a mutex, so options can change and calls can be
 * read while predictions run.
 */
#include "engine/tts-luxtts/testing/luxtts_toy_models.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "engine/hub/models/model_names.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_description.h"

namespace coravox::luxttstest {

using platform::ml::FeatureDescription;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

// The declared shapes, the input check and the output loops share these sizes: the encoder's rows,
// the decoder's rows, and the values per row, which is also the channel count of a vocoder's mel.
constexpr std::int64_t kLuxToyTokens = 256;
constexpr std::int64_t kLuxToyFrames = 1024;
constexpr std::int64_t kLuxToyWidth = 100;

enum class LuxTtsToyKind { textEncoder, decoder, vocoder };

// The path is also the key looked up in LuxTtsToyOptions::faults, the name a recorded call carries
// and part of the error messages, so it stays relative to the repository.
struct LuxTtsToyModelBundle {
    std::string path;
    LuxTtsToyKind kind;
    std::int64_t bucket = 0;  // vocoders only
};

// Yields six bundles: an encoder and a decoder for each of the two variants, then the two vocoders
// once, as their paths do not depend on a variant.
std::vector<LuxTtsToyModelBundle> luxTtsToyModelBundles() {
    namespace Names = ModelNames::LuxTts;
    std::vector<LuxTtsToyModelBundle> bundles;
    for (std::string_view variant : {Names::gpuVariant, Names::aneVariant}) {
        bundles.push_back({Names::textEncoderFile(variant), LuxTtsToyKind::textEncoder, 0});
        bundles.push_back({Names::fmDecoderFile(variant), LuxTtsToyKind::decoder, 0});
    }
    bundles.push_back({std::string(Names::vocoder282File), LuxTtsToyKind::vocoder, 282});
    bundles.push_back({std::string(Names::vocoder555File), LuxTtsToyKind::vocoder, 555});
    return bundles;
}

struct LuxTtsToyInput {
    std::string name;
    MultiArray::Shape shape;
    MultiArrayDataType type;
};

// The mel is channels first, [1, 100, bucket], while the decoder's arrays are frames first, [1,
// 1024, 100]. A caller has to transpose between them, and the shape check refuses a mel that was
// not transposed.
std::vector<LuxTtsToyInput> luxTtsToyInputs(const LuxTtsToyModelBundle& bundle) {
    const MultiArray::Shape rows{1, kLuxToyFrames, kLuxToyWidth};
    switch (bundle.kind) {
    case LuxTtsToyKind::textEncoder:
        return {{"tokens", {1, kLuxToyTokens}, MultiArrayDataType::int32},
                {"padding_mask", {1, kLuxToyTokens}, MultiArrayDataType::float32}};
    case LuxTtsToyKind::decoder:
        return {{"t", {1}, MultiArrayDataType::float32},
                {"x", rows, MultiArrayDataType::float32},
                {"text_condition", rows, MultiArrayDataType::float32},
                {"speech_condition", rows, MultiArrayDataType::float32},
                {"guidance_scale", {1}, MultiArrayDataType::float32},
                {"padding_mask", {1, kLuxToyFrames}, MultiArrayDataType::float32}};
    case LuxTtsToyKind::vocoder:
        return {{"mel", {1, kLuxToyWidth, bundle.bucket}, MultiArrayDataType::float32}};
    }
    return {};
}

std::string_view luxTtsToyOutputName(LuxTtsToyKind kind) {
    switch (kind) {
    case LuxTtsToyKind::textEncoder: return "token_embeds";
    case LuxTtsToyKind::decoder: return "v";
    case LuxTtsToyKind::vocoder: return "audio";
    }
    return "";
}

[[noreturn]] void luxTtsToyRefuse(const std::string& bundle, const std::string& why) {
    throw platform::ml::MLError(platform::ml::MLError::Kind::predictionFailed, "toy " + bundle + " " + why);
}

// `values` in logical order of `shape`, in the layout a fault or the padding option asks for.
MultiArray luxTtsToyArray(const MultiArray::Shape& shape, const std::vector<float>& values, LuxTtsToyFault fault,
                          bool padded) {
    // The two layout faults are tested ahead of the padding option, so a model with either one
    // ignores paddedOutputs.
    if (fault == LuxTtsToyFault::float16Output) {
        MultiArray array(shape, MultiArrayDataType::float16);
        // Half precision has steps of 0.5 between 512 and 1024, so a value such as 1007.3 does not
        // survive exactly; comparisons need a tolerance.
        for (std::size_t i = 0; i < values.size(); ++i) array.setValue(i, values[i]);
        return array;
    }
    if (fault == LuxTtsToyFault::stridedOutput) {
        MultiArray array = testsupport::spacedArray(shape, MultiArrayDataType::float32);
        for (std::size_t i = 0; i < values.size(); ++i) array.setValue(i, values[i]);
        return array;
    }
    if (!padded) {
        MultiArray array(shape, MultiArrayDataType::float32);
        std::copy(values.begin(), values.end(), array.dataAs<float>());
        return array;
    }
    // Only the last axis grows: [1, 256, 100] sits in storage of [1, 256, 103], and the strides of
    // the wide shape make row 1 start at element 103, not 100.
    MultiArray::Shape wide = shape;
    wide.back() += 3;
    const MultiArray storage(wide, MultiArrayDataType::float32);
    // The padding holds a value no dense read would give, so a read that ignores the strides shows.
    MultiArray filler = storage;
    for (std::size_t i = 0; i < filler.count(); ++i) filler.setValue(i, 12345.0);
    MultiArray view = storage.view(0, shape, MultiArray::contiguousStrides(wide));
    for (std::size_t i = 0; i < values.size(); ++i) view.setValue(i, values[i]);
    return view;
}

}  // namespace

// The map's transparent std::less<> allows a lookup by string_view. The result refers into this
// call, so the call has to outlive it; a reference taken straight from the temporary that
// lastCallOf returns dangles after the statement.
const LuxTtsToyTensor& LuxTtsToyCall::input(std::string_view name) const {
    const auto found = inputs.find(name);
    if (found == inputs.end()) throw std::out_of_range("the call got no input " + std::string(name));
    return found->second;
}

// The mutex guards both the options and the call log.
struct LuxTtsToyModels::State {
    mutable std::mutex mutex;
    LuxTtsToyOptions options;
    std::vector<LuxTtsToyCall> calls;
};

LuxTtsToyModels::LuxTtsToyModels(LuxTtsToyOptions options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
}

std::vector<std::string> LuxTtsToyModels::bundlePaths() {
    std::vector<std::string> paths;
    for (const LuxTtsToyModelBundle& bundle : luxTtsToyModelBundles()) paths.push_back(bundle.path);
    return paths;
}

void LuxTtsToyModels::registerAt(testsupport::SyntheticModelRegistry& registry,
                                 const std::filesystem::path& repoFolder) const {
    for (const LuxTtsToyModelBundle& bundle : luxTtsToyModelBundles()) {
        const std::vector<LuxTtsToyInput> declared = luxTtsToyInputs(bundle);
        std::vector<FeatureDescription> inputs;
        for (const LuxTtsToyInput& input : declared) {
            inputs.push_back(platform::ml::multiArrayFeature(input.name, input.shape, input.type));
        }
        // Optional and of any shape, so that a withheld or reshaped output reaches the caller.
        FeatureDescription out = platform::ml::multiArrayFeature(std::string(luxTtsToyOutputName(bundle.kind)), {},
                                                                 MultiArrayDataType::float32);
        out.isOptional = true;
        const std::shared_ptr<State> state = state_;
        // Everything is captured by value: bundle and declared belong to this loop pass, and the
        // copied shared_ptr keeps the options and the log alive for models still registered after
        // the LuxTtsToyModels object is gone.
        auto evaluate = [state, bundle, declared](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                                                  platform::ml::PredictionContext& output) {
            LuxTtsToyCall call{bundle.path, {}};
            for (const LuxTtsToyInput& expected : declared) {
                const MultiArray array = testsupport::inputArray(input, expected.name);
                // The match is exact: float32 tokens or a mel of the other bucket's length are
                // refused. This comes before the recording, so such a call leaves no entry in
                // calls().
                if (array.shape() != expected.shape || array.dataType() != expected.type) {
                    luxTtsToyRefuse(bundle.path, "refused the input " + expected.name);
                }
                call.inputs.emplace(expected.name, LuxTtsToyTensor{array.shape(), array.dataType(), array.floatValues()});
            }
            LuxTtsToyOptions options;
            {
                // Logging the call and copying the options under one lock lets the arithmetic
                // below run unlocked. A prediction keeps the options it copied even if setOptions
                // runs meanwhile. Calls that end in a fault or a refused t are logged too, since
                // both are decided later.
                std::lock_guard lock(state->mutex);
                state->calls.push_back(call);
                options = state->options;
            }
            LuxTtsToyFault fault = LuxTtsToyFault::none;
            if (const auto found = options.faults.find(bundle.path); found != options.faults.end()) fault = found->second;
            if (fault == LuxTtsToyFault::throws) luxTtsToyRefuse(bundle.path, "refused the input");
            if (fault == LuxTtsToyFault::missingOutput) return;

            MultiArray::Shape shape;
            std::vector<float> values;
            switch (bundle.kind) {
            case LuxTtsToyKind::textEncoder: {
                const std::vector<float>& tokens = call.input("tokens").values;
                const std::vector<float>& mask = call.input("padding_mask").values;
                const std::int64_t rows = fault == LuxTtsToyFault::shortOutput ? 1 : kLuxToyTokens;
                shape = {1, rows, kLuxToyWidth};
                for (std::int64_t i = 0; i < rows; ++i) {
                    for (std::int64_t d = 0; d < kLuxToyWidth; ++d) {
                        const auto at = static_cast<std::size_t>(i);
                        // The column adds less than 1 and the mask adds 1000, so token, column and
                        // mask stay readable in one value: token 7 at column 25 gives 7.25 with
                        // mask 0 and 1007.25 with mask 1.
                        values.push_back(tokens[at] + static_cast<float>(d) / 100.0f + 1000.0f * mask[at]);
                    }
                }
                break;
            }
            case LuxTtsToyKind::decoder: {
                const float t = call.input("t").values.at(0);
                // The negated comparison refuses NaN as well as 1 and above, so 1 - t is positive
                // in the division below.
                if (!(t < 1.0f)) luxTtsToyRefuse(bundle.path, "refused the input t");
                const float guidance = call.input("guidance_scale").values.at(0);
                const std::vector<float>& x = call.input("x").values;
                const std::vector<float>& text = call.input("text_condition").values;
                const std::vector<float>& speech = call.input("speech_condition").values;
                const std::vector<float>& mask = call.input("padding_mask").values;
                const std::int64_t rows = fault == LuxTtsToyFault::shortOutput ? 1 : kLuxToyFrames;
                shape = {1, rows, kLuxToyWidth};
                for (std::int64_t f = 0; f < rows; ++f) {
                    for (std::int64_t d = 0; d < kLuxToyWidth; ++d) {
                        const auto at = static_cast<std::size_t>(f * kLuxToyWidth + d);
                        // With guidance 100, text 2 and speech 1 the target is 3. From x = 0 at t
                        // = 0.5 the velocity is 3 / 0.5 = 6, and a step over the remaining 0.5
                        // lands on 3. A mask of 1 makes the velocity 0, so a padded frame stays
                        // where it is.
                        const float target = guidance / 100.0f * text[at] + speech[at];
                        values.push_back((1.0f - mask[static_cast<std::size_t>(f)]) * (target - x[at]) / (1.0f - t));
                    }
                }
                break;
            }
            case LuxTtsToyKind::vocoder: {
                const std::vector<float>& mel = call.input("mel").values;
                const std::int64_t frames = bundle.bucket;
                const std::int64_t count = options.audioSamples >= 0 ? options.audioSamples : frames * kToyHop;
                shape = {1, count};
                for (std::int64_t j = 0; j < count; ++j) {
                    // The cap matters when audioSamples asks for more than the bucket covers:
                    // sample 144384 of bucket 282 would fall in frame 282 and reads frame 281
                    // instead.
                    const std::int64_t frame = std::min(j / kToyHop, frames - 1);
                    // The mel is stored channel by channel, hence channel * frames + frame. In
                    // bucket 282, sample 1030 reads channel 30 and frame 2, which is element 30 *
                    // 282 + 2 = 8462.
                    values.push_back(options.audioGain * mel[static_cast<std::size_t>((j % kLuxToyWidth) * frames + frame)]);
                }
                // Overrides come after the gain, so they reach the output array unscaled. Negative
                // indices are skipped like those past the end.
                for (const auto& [index, value] : options.audioOverrides) {
                    if (index >= 0 && index < count) values[static_cast<std::size_t>(index)] = value;
                }
                break;
            }
            }
            output.setOutput(luxTtsToyOutputName(bundle.kind),
                             luxTtsToyArray(shape, values, fault, options.paddedOutputs));
        };
        registry.add(repoFolder / bundle.path, testsupport::describedModel(std::move(inputs), {out}),
                     std::move(evaluate));
    }
}

// Replaces the whole set: faults and overrides not repeated in the argument are gone. To change
// one field, start from the copy that options() returns.
void LuxTtsToyModels::setOptions(LuxTtsToyOptions options) {
    std::lock_guard lock(state_->mutex);
    state_->options = std::move(options);
}

LuxTtsToyOptions LuxTtsToyModels::options() const {
    std::lock_guard lock(state_->mutex);
    return state_->options;
}

// The copy is a snapshot that later predictions do not alter. Entries stand in the order in which
// predictions took the lock, which with several threads need not be the order they started in.
std::vector<LuxTtsToyCall> LuxTtsToyModels::calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

// Takes no lock of its own, because calls() does and a std::mutex must not be locked twice by one
// thread. Moving entries out is fine, as the loop runs over the copy that calls() returned.
std::vector<LuxTtsToyCall> LuxTtsToyModels::callsOf(std::string_view bundle) const {
    std::vector<LuxTtsToyCall> result;
    for (LuxTtsToyCall& call : calls()) {
        if (call.bundle == bundle) result.push_back(std::move(call));
    }
    return result;
}

LuxTtsToyCall LuxTtsToyModels::lastCallOf(std::string_view bundle) const {
    std::vector<LuxTtsToyCall> of = callsOf(bundle);
    if (of.empty()) throw std::out_of_range("no call of " + std::string(bundle));
    return of.back();
}

void LuxTtsToyModels::clearCalls() {
    std::lock_guard lock(state_->mutex);
    state_->calls.clear();
}

}  // namespace coravox::luxttstest
