/*
 * Registers one synthetic model per bundle path and answers its predictions with arithmetic simple
 * enough to check by hand. A table of bundles drives registration, and each bundle's kind picks
 * its input names, its output name and the formula used to answer. A prediction copies its inputs
 * into a call record, appends that record to a log and takes a copy of the options under one lock,
 * then computes its answer unlocked. The log and the options live in a state object shared by the
 * handle and the registered callbacks, so options set later affect models already registered.
 */
#include "engine/tts-supertonic3/testing/supertonic3_toy_models.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "engine/hub/models/model_names.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_description.h"

namespace coravox::supertonic3test {

using platform::ml::FeatureDescription;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

// Selects the declared inputs, the output name and the formula in evaluate. A new kind needs a
// case in all three switches; the fallbacks after the first two would otherwise give it no inputs
// and an empty output name.
enum class Supertonic3ToyKind { textEncoder, durationPredictor, vectorEstimator, vocoder };

struct Supertonic3ToyBundle {
    std::string path;
    Supertonic3ToyKind kind;
    std::int64_t bucket = 0;  // 0: dynamic
};

// Builds the one table that both bundlePaths and registerAt walk, so the listed paths and the
// served paths cannot drift apart. It holds four dynamic files, then for each quantization one
// dynamic estimator plus one per bucket; with three buckets that makes 4 + 3 · (1 + 3) = 16
// entries.
std::vector<Supertonic3ToyBundle> supertonic3ToyBundles() {
    namespace Names = ModelNames::Supertonic3;
    std::vector<Supertonic3ToyBundle> bundles{
        {std::string(Names::textEncoderFile), Supertonic3ToyKind::textEncoder, 0},
        {std::string(Names::durationPredictorFile), Supertonic3ToyKind::durationPredictor, 0},
        {std::string(Names::vocoderFile), Supertonic3ToyKind::vocoder, 0},
        {Names::vectorEstimatorFile(std::nullopt, std::nullopt), Supertonic3ToyKind::vectorEstimator, 0},
    };
    for (std::string_view suffix : {"int8", "int6", "int4"}) {
        bundles.push_back({Names::vectorEstimatorFile(suffix, std::nullopt), Supertonic3ToyKind::vectorEstimator, 0});
        for (std::int64_t bucket : Names::aneBuckets) {
            // The bucket is stored beside the path because evaluate compares the latent length
            // with this number and does not parse the file name.
            bundles.push_back({Names::vectorEstimatorFile(suffix, bucket), Supertonic3ToyKind::vectorEstimator, bucket});
        }
    }
    return bundles;
}

// These names serve twice: registerAt declares them as model features, and evaluate reads exactly
// the same list back from the provider. Token ids are int32 and everything else is float32, though
// the recorded copy holds all values as floats.
std::vector<std::pair<std::string, MultiArrayDataType>> supertonic3ToyInputs(Supertonic3ToyKind kind) {
    switch (kind) {
    case Supertonic3ToyKind::textEncoder:
        return {{"text_ids", MultiArrayDataType::int32},
                {"text_mask", MultiArrayDataType::float32},
                {"style_ttl", MultiArrayDataType::float32}};
    case Supertonic3ToyKind::durationPredictor:
        return {{"text_ids", MultiArrayDataType::int32},
                {"text_mask", MultiArrayDataType::float32},
                {"style_dp", MultiArrayDataType::float32}};
    case Supertonic3ToyKind::vectorEstimator:
        return {{"noisy_latent", MultiArrayDataType::float32}, {"text_emb", MultiArrayDataType::float32},
                {"style_ttl", MultiArrayDataType::float32},    {"latent_mask", MultiArrayDataType::float32},
                {"text_mask", MultiArrayDataType::float32},    {"current_step", MultiArrayDataType::float32},
                {"total_step", MultiArrayDataType::float32}};
    case Supertonic3ToyKind::vocoder:
        return {{"latent", MultiArrayDataType::float32}};
    }
    return {};
}

std::string_view supertonic3ToyOutputName(Supertonic3ToyKind kind) {
    switch (kind) {
    case Supertonic3ToyKind::textEncoder: return "text_emb";
    case Supertonic3ToyKind::durationPredictor: return "duration";
    case Supertonic3ToyKind::vectorEstimator: return "denoised_latent";
    case Supertonic3ToyKind::vocoder: return "wav";
    }
    return "";
}

// Does not return. Refusals are raised as a failed prediction, so callers meet them as an error of
// the model and not of the test helper.
void supertonic3ToyRefuse(const std::string& bundle, const std::string& why) {
    throw platform::ml::MLError(platform::ml::MLError::Kind::predictionFailed, "toy " + bundle + " " + why);
}

// The formulas index shape[1] and shape[2] directly, so the rank must be checked before they run.
// The returned reference points into the call, which has to outlive it.
const Supertonic3ToyTensor& supertonic3ToyRank(const Supertonic3ToyCall& call, std::string_view name,
                                               std::size_t rank) {
    const Supertonic3ToyTensor& tensor = call.input(name);
    if (tensor.shape.size() != rank) supertonic3ToyRefuse(call.bundle, "refused the input");
    return tensor;
}

// An array of `shape` holding `values` in logical order; padded puts each innermost row in
// wider storage so the strides are not the dense ones.
MultiArray supertonic3ToyArray(const std::vector<std::int64_t>& shape, const std::vector<float>& values,
                               MultiArrayDataType type, bool padded) {
    // An empty shape has no innermost dimension to widen, and back() on it would be undefined, so
    // it takes the dense path even when padding is asked for.
    if (!padded || shape.empty()) {
        MultiArray array(MultiArray::Shape(shape.begin(), shape.end()), type);
        for (std::size_t i = 0; i < values.size(); ++i) array.setValue(i, values[i]);
        return array;
    }
    MultiArray::Shape wide(shape.begin(), shape.end());
    // For shape {1, 4, 6} the storage becomes {1, 4, 9} with strides {36, 9, 1}, while the view
    // still reports {1, 4, 6}. A reader that assumes dense strides {24, 6, 1} picks up padding
    // from the second row on.
    wide.back() += 3;
    const MultiArray storage(wide, type);
    MultiArray view = storage.view(0, MultiArray::Shape(shape.begin(), shape.end()), MultiArray::contiguousStrides(wide));
    // The index counts elements of the view, not of the storage, so the three extra elements at
    // the end of each row are never written here.
    for (std::size_t i = 0; i < values.size(); ++i) view.setValue(i, values[i]);
    return view;
}

}  // namespace

// The map's transparent comparator lets find take the string_view without building a string.
const Supertonic3ToyTensor& Supertonic3ToyCall::input(std::string_view name) const {
    const auto found = inputs.find(name);
    if (found == inputs.end()) throw std::out_of_range("the call got no input " + std::string(name));
    return found->second;
}

// The mutex guards both fields. Models registered from one handle hold this object through a
// shared pointer, so they keep answering and recording after the handle is gone, and copies of the
// handle share one log.
struct Supertonic3ToyModels::State {
    mutable std::mutex mutex;
    Supertonic3ToyOptions options;
    std::vector<Supertonic3ToyCall> calls;
};

Supertonic3ToyModels::Supertonic3ToyModels(Supertonic3ToyOptions options) : state_(std::make_shared<State>()) {
    // No lock is needed here, since no other thread can reach the new state yet.
    state_->options = std::move(options);
}

std::vector<std::string> Supertonic3ToyModels::bundlePaths() {
    std::vector<std::string> paths;
    for (const Supertonic3ToyBundle& bundle : supertonic3ToyBundles()) paths.push_back(bundle.path);
    return paths;
}

void Supertonic3ToyModels::registerAt(testsupport::SyntheticModelRegistry& registry,
                                      const std::filesystem::path& repoFolder) const {
    for (const Supertonic3ToyBundle& bundle : supertonic3ToyBundles()) {
        std::vector<FeatureDescription> inputs;
        std::vector<std::string> inputNames;
        for (const auto& [name, type] : supertonic3ToyInputs(bundle.kind)) {
            inputs.push_back(platform::ml::multiArrayFeature(name, {}, type));
            // Collected separately because the descriptions are moved into the model below, while
            // the callback keeps its own list of names.
            inputNames.push_back(name);
        }
        // Optional, so that a withheld output reaches the caller as an absent feature.
        FeatureDescription out =
            platform::ml::multiArrayFeature(std::string(supertonic3ToyOutputName(bundle.kind)), {},
                                            MultiArrayDataType::float32);
        out.isOptional = true;
        // Captured by itself in place of this, which ties the callback to the state's lifetime and
        // not to the handle's.
        const std::shared_ptr<State> state = state_;
        auto evaluate = [state, bundle, inputNames](const platform::ml::FeatureProvider& input,
                                                    platform::ml::ModelState*,
                                                    platform::ml::PredictionContext& output) {
            // All inputs are copied out before anything is logged, so a prediction whose inputs
            // cannot be read leaves no record.
            Supertonic3ToyCall call{bundle.path, {}};
            for (const std::string& name : inputNames) {
                const MultiArray array = testsupport::inputArray(input, name);
                call.inputs.emplace(name, Supertonic3ToyTensor{array.shape(), array.dataType(), array.floatValues()});
            }
            Supertonic3ToyOptions options;
            {
                std::lock_guard lock(state->mutex);
                // Logged ahead of the fault and shape checks, so refused calls and calls without
                // an output are counted too. The record is copied because the formulas below still
                // read from it.
                state->calls.push_back(call);
                // One snapshot serves the whole prediction; a concurrent setOptions takes effect
                // from the next one and cannot change the sizes halfway through.
                options = state->options;
            }
            Supertonic3ToyFault fault = Supertonic3ToyFault::none;
            if (const auto found = options.faults.find(bundle.path); found != options.faults.end()) fault = found->second;
            if (fault == Supertonic3ToyFault::throws) supertonic3ToyRefuse(bundle.path, "refused the input");
            if (fault == Supertonic3ToyFault::missingOutput) return;

            std::vector<std::int64_t> shape;
            std::vector<float> values;
            bool strided = false;
            MultiArrayDataType type = MultiArrayDataType::float32;
            switch (bundle.kind) {
            case Supertonic3ToyKind::durationPredictor:
                supertonic3ToyRank(call, "text_ids", 2);
                shape = {1};
                // The duration is the same for any text; only the rank of the ids is checked.
                values = {options.durationSeconds};
                break;
            case Supertonic3ToyKind::textEncoder: {
                const Supertonic3ToyTensor& ids = supertonic3ToyRank(call, "text_ids", 2);
                const std::int64_t n = ids.shape[1];
                shape = {1, options.embeddingChannels, n};
                for (std::int64_t e = 0; e < options.embeddingChannels; ++e) {
                    for (std::int64_t j = 0; j < n; ++j) {
                        // Rows are channels. Ids {5, 9} with two channels give {5, 9, 1005, 1009},
                        // so a value shows both its token and its channel as long as ids stay
                        // below 1000.
                        values.push_back(ids.values[static_cast<std::size_t>(j)] + 1000.0f * static_cast<float>(e));
                    }
                }
                break;
            }
            case Supertonic3ToyKind::vectorEstimator: {
                const Supertonic3ToyTensor& z = supertonic3ToyRank(call, "noisy_latent", 3);
                const Supertonic3ToyTensor& mask = supertonic3ToyRank(call, "latent_mask", 3);
                // An empty total_step makes at(0) throw std::out_of_range, unlike the MLError
                // raised by the other checks.
                const float steps = call.input("total_step").values.at(0);
                const std::int64_t channels = z.shape[1];
                const std::int64_t frames = z.shape[2];
                if (bundle.bucket != 0 && frames != bundle.bucket) {
                    supertonic3ToyRefuse(bundle.path, "refused the input");
                }
                // The mask length must match before the loop indexes it by frame, and a step count
                // of zero or less is refused before it becomes a divisor.
                if (mask.shape[2] != frames || steps <= 0.0f) supertonic3ToyRefuse(bundle.path, "refused the input");
                shape = z.shape;
                values = z.values;
                for (std::int64_t c = 0; c < channels; ++c) {
                    for (std::int64_t p = 0; p < frames; ++p) {
                        // The first mask row applies to every channel. With mask 1 and 5 steps
                        // each pass adds 0.2, so a full run of five raises the latent by about 1,
                        // while frames with mask 0 stay unchanged.
                        values[static_cast<std::size_t>(c * frames + p)] += mask.values[static_cast<std::size_t>(p)] / steps;
                    }
                }
                strided = options.paddedOutputs;
                type = options.outputType;
                break;
            }
            case Supertonic3ToyKind::vocoder: {
                const Supertonic3ToyTensor& z = supertonic3ToyRank(call, "latent", 3);
                const std::int64_t channels = z.shape[1];
                const std::int64_t frames = z.shape[2];
                // Zero is a valid request and yields an empty waveform; only negative values fall
                // back to the length derived from the frames.
                const std::int64_t count = options.wavSamples >= 0 ? options.wavSamples : kToyFrameSamples * frames;
                shape = {1, count};
                for (std::int64_t j = 0; j < count; ++j) {
                    // Reached when a fixed sample count meets an empty latent. Silence is produced
                    // because the lines below would take a remainder by zero channels or use frame
                    // −1.
                    if (frames == 0 || channels == 0) {
                        values.push_back(0.0f);
                        continue;
                    }
                    // The clamp matters when wavSamples asks for more than the frames cover. With
                    // 2 frames, sample 6500 gives 6500 / 3072 = 2, which is held at frame 1.
                    const std::int64_t frame = std::min(j / kToyFrameSamples, frames - 1);
                    // With 2 channels and 2 frames, sample 3073 reads channel 1 of frame 1, which
                    // is values[1 · 2 + 1].
                    values.push_back(z.values[static_cast<std::size_t>((j % channels) * frames + frame)]);
                }
                // Applied last so that these samples replace the computed ones, including the
                // zeros of an empty latent.
                for (const auto& [index, value] : options.wavValues) {
                    if (index >= 0 && index < count) values[static_cast<std::size_t>(index)] = value;
                }
                strided = options.paddedOutputs;
                type = options.outputType;
                break;
            }
            }
            output.setOutput(supertonic3ToyOutputName(bundle.kind), supertonic3ToyArray(shape, values, type, strided));
        };
        registry.add(repoFolder / bundle.path, testsupport::describedModel(std::move(inputs), {out}),
                     std::move(evaluate));
    }
}

void Supertonic3ToyModels::setOptions(Supertonic3ToyOptions options) {
    std::lock_guard lock(state_->mutex);
    state_->options = std::move(options);
}

Supertonic3ToyOptions Supertonic3ToyModels::options() const {
    std::lock_guard lock(state_->mutex);
    return state_->options;
}

std::vector<Supertonic3ToyCall> Supertonic3ToyModels::calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

// Filters a snapshot, so moving the records out of it leaves the shared log intact. Order is the
// order in which predictions took the lock.
std::vector<Supertonic3ToyCall> Supertonic3ToyModels::callsOf(std::string_view bundle) const {
    std::vector<Supertonic3ToyCall> result;
    for (Supertonic3ToyCall& call : calls()) {
        if (call.bundle == bundle) result.push_back(std::move(call));
    }
    return result;
}

Supertonic3ToyCall Supertonic3ToyModels::lastCallOf(std::string_view bundle) const {
    std::vector<Supertonic3ToyCall> of = callsOf(bundle);
    if (of.empty()) throw std::out_of_range("no call of " + std::string(bundle));
    return of.back();
}

// Options and registrations stay in place, which lets a test drop warm-up calls and keep counting
// with the same models.
void Supertonic3ToyModels::clearCalls() {
    std::lock_guard lock(state_->mutex);
    state_->calls.clear();
}

}  // namespace coravox::supertonic3test
