/*
 * Replaces the StyleTTS2 bundles with simple arithmetic on their inputs, so that a test can work
 * out the expected outputs by hand. registerAt adds one loader per bundle name; a loader builds a
 * synthetic model whose evaluate records the inputs, computes the outputs for the bundle's kind
 * and sets them. The loaders, the models and the StyleTTS2ToyModels object share one State behind
 * a mutex. New options therefore reach models that are already loaded, except for the missing and
 * extra output faults, which are fixed at load.
 */
#include "engine/tts-styletts2/testing/styletts2_toy_models.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "engine/hub/models/model_names.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_description.h"

namespace coravox::styletts2test {

namespace {

using platform::ml::DimensionRange;
using platform::ml::FeatureDescription;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// One value per computation, not per bundle: four bundles share bert and four share sampler.
enum class StyleTts2ToyKind { text, bert, ref, sampler, duration, source, pre, upsample };

using StyleTts2ToyInputs = std::map<std::string, StyleTTS2ToyTensor, std::less<>>;

// One computed output. The values are flat in row-major order and must number the product of the
// shape, because evaluate copies them all into an array made with that shape.
struct StyleTts2ToyOutput {
    std::string name;
    std::vector<std::int64_t> shape;
    std::vector<float> values;
};

// An input of the given rank: a positive entry is a fixed size, 0 any size from 1.
FeatureDescription styleTts2ToyInput(std::string name, std::vector<std::int64_t> dims, MultiArrayDataType type) {
    std::vector<DimensionRange> ranges;
    for (std::int64_t dim : dims) {
        ranges.push_back(dim > 0 ? DimensionRange{dim, dim} : DimensionRange{1, std::nullopt});
    }
    return platform::ml::flexibleMultiArrayFeature(std::move(name), std::move(ranges), type);
}

// The names declared here are also the ones evaluate reads and records, and styleTts2ToyCompute
// looks them up by the same literals, so a renamed input has to change in both functions.
std::vector<FeatureDescription> styleTts2ToyInputs(StyleTts2ToyKind kind) {
    constexpr auto f32 = MultiArrayDataType::float32;
    constexpr auto i32 = MultiArrayDataType::int32;
    switch (kind) {
    case StyleTts2ToyKind::text:
        return {styleTts2ToyInput("tokens", {1, 0}, i32), styleTts2ToyInput("input_lengths", {1}, i32),
                styleTts2ToyInput("text_mask", {1, 0}, f32)};
    case StyleTts2ToyKind::bert:
        return {styleTts2ToyInput("tokens", {1, 0}, i32), styleTts2ToyInput("attention_mask", {1, 0}, i32)};
    case StyleTts2ToyKind::ref: return {styleTts2ToyInput("mel", {1, 1, 80, 0}, f32)};
    case StyleTts2ToyKind::sampler:
        return {styleTts2ToyInput("noise_init", {1, 1, 256}, f32), styleTts2ToyInput("noises_aux", {4, 1, 1, 256}, f32),
                styleTts2ToyInput("embedding", {1, 0, 0}, f32), styleTts2ToyInput("features", {1, 0}, f32)};
    case StyleTts2ToyKind::duration:
        return {styleTts2ToyInput("d_en", {1, 0, 0}, f32), styleTts2ToyInput("s", {1, 128}, f32),
                styleTts2ToyInput("text_mask", {1, 0}, f32)};
    case StyleTts2ToyKind::source:
        return {styleTts2ToyInput("en", {1, 0, 0}, f32), styleTts2ToyInput("s", {1, 128}, f32)};
    case StyleTts2ToyKind::pre:
        return {styleTts2ToyInput("asr", {1, 0, 0}, f32), styleTts2ToyInput("f0_pred", {1, 0}, f32),
                styleTts2ToyInput("n_pred", {1, 0}, f32), styleTts2ToyInput("ref", {1, 128}, f32)};
    case StyleTts2ToyKind::upsample:
        return {styleTts2ToyInput("x_pre", {1, 512, 0}, f32), styleTts2ToyInput("ref", {1, 128}, f32),
                styleTts2ToyInput("har_source", {1, 1, 0}, f32)};
    }
    // Reached only by a value outside the enum; with no default label, a compiler can warn when a
    // new kind has no case.
    return {};
}

// These names must match those styleTts2ToyCompute returns for the same kind. Their order here
// does not matter, since the loader sorts them.
std::vector<std::string_view> styleTts2ToyOutputNames(StyleTts2ToyKind kind) {
    switch (kind) {
    case StyleTts2ToyKind::text: return {kToyTextFeatures};
    case StyleTts2ToyKind::bert: return {kToyBertEmbedding, kToyDEn};
    case StyleTts2ToyKind::ref: return {kToyRefStyle};
    case StyleTts2ToyKind::sampler: return {kToyPredStyle};
    case StyleTts2ToyKind::duration: return {kToyDurationFeatures, kToyDurationLogits};
    case StyleTts2ToyKind::source: return {kToyF0, kToyN, kToyHar};
    case StyleTts2ToyKind::pre: return {kToyXPre};
    case StyleTts2ToyKind::upsample: return {kToyWaveform};
    }
    return {};
}

// Positions along the last axis of an input.
std::int64_t styleTts2ToyLast(const StyleTTS2ToyTensor& tensor) { return tensor.shape.back(); }

// Depends on nothing but its arguments, so it runs without the lock. Arrays are flat and
// row-major: in a [1, channels, n] tensor, position j of channel c is at c * n + j.
std::vector<StyleTts2ToyOutput> styleTts2ToyCompute(StyleTts2ToyKind kind, const StyleTts2ToyInputs& in,
                                                    const StyleTTS2ToyOptions& options) {
    // The result of find is used unchecked, so a name asked for below must be one that
    // styleTts2ToyInputs declares for the kind.
    auto at = [&](std::string_view name) -> const StyleTTS2ToyTensor& { return in.find(name)->second; };
    switch (kind) {
    case StyleTts2ToyKind::text: {
        const auto& tokens = at("tokens").values;
        const auto n = static_cast<std::int64_t>(tokens.size());
        const std::int64_t channels = options.textChannels;
        std::vector<float> out(static_cast<std::size_t>(channels * n));
        for (std::int64_t c = 0; c < channels; ++c) {
            // Adding 1000 per channel keeps token and channel readable in the value: token 81 in
            // channel 2 becomes 2081.
            for (std::int64_t j = 0; j < n; ++j) out[c * n + j] = tokens[j] + 1000.0f * static_cast<float>(c);
        }
        return {{std::string(kToyTextFeatures), {1, channels, n}, std::move(out)}};
    }
    case StyleTts2ToyKind::bert: {
        const auto& tokens = at("tokens").values;
        const auto t = static_cast<std::int64_t>(tokens.size());
        const std::int64_t width = options.embeddingWidth;
        std::vector<float> embedding(static_cast<std::size_t>(t * width));
        for (std::int64_t j = 0; j < t; ++j) {
            // Here the token axis comes first, [1, t, width], unlike the text features: token 81
            // at d = 3 is 3081, stored at j * width + 3.
            for (std::int64_t d = 0; d < width; ++d) embedding[j * width + d] = tokens[j] + 1000.0f * static_cast<float>(d);
        }
        const std::int64_t channels = options.durationChannels;
        // dEnWidth replaces the token count as the last axis. A wider d_en is filled as if the
        // extra tokens were 0, a narrower one drops the tail.
        const std::int64_t last = options.dEnWidth > 0 ? options.dEnWidth : t;
        std::vector<float> dEn(static_cast<std::size_t>(channels * last));
        for (std::int64_t c = 0; c < channels; ++c) {
            for (std::int64_t j = 0; j < last; ++j) {
                // The minus sign tells d_en apart from the embedding made of the same tokens:
                // token 83 in channel 1 gives -1083.
                dEn[c * last + j] = -((j < t ? tokens[j] : 0.0f) + 1000.0f * static_cast<float>(c));
            }
        }
        return {{std::string(kToyBertEmbedding), {1, t, width}, std::move(embedding)},
                {std::string(kToyDEn), {1, channels, last}, std::move(dEn)}};
    }
    case StyleTts2ToyKind::ref: {
        const auto& mel = at("mel").values;
        std::vector<float> out(256);
        // The mel values repeat until all 256 places are filled. One frame has 80 values, so
        // out[80] is mel[0] again and out[255] is mel[15].
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = mel[i % mel.size()];
        return {{std::string(kToyRefStyle), {1, 256}, std::move(out)}};
    }
    case StyleTts2ToyKind::sampler: {
        const auto& features = at("features").values;
        const auto& noise = at("noise_init").values;
        std::vector<float> out(256);
        // features wraps round, but noise is indexed directly and relies on its declared 256
        // values. The embedding and noises_aux are recorded with the call and do not affect the
        // result.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = features[i % features.size()] + noise[i];
        return {{std::string(kToyPredStyle), {1, 256}, std::move(out)}};
    }
    case StyleTts2ToyKind::duration: {
        const StyleTTS2ToyTensor& dEn = at("d_en");
        const std::int64_t channels = dEn.shape[1];
        const std::int64_t n = styleTts2ToyLast(dEn);
        // Catches a caller that trims or pads one of the two inputs and not the other.
        if (n != styleTts2ToyLast(at("text_mask"))) throw std::runtime_error("toy d_en and text_mask disagree");
        std::vector<float> features(static_cast<std::size_t>(n * channels));
        for (std::int64_t j = 0; j < n; ++j) {
            // Transposes channel-first d_en into token-first features. With 2 channels and 3
            // tokens, channel 1 of token 0 moves from index 3 to index 1.
            for (std::int64_t c = 0; c < channels; ++c) features[j * channels + c] = dEn.values[c * n + j];
        }
        std::vector<std::int64_t> durations = options.durations;
        if (durations.empty()) {
            // The tokens are gone by now; d_en of channel 0 carries them, negated.
            for (std::int64_t j = 0; j < n; ++j) {
                // Gives 1, 2 or 3 frames by token id: 81 gives 1, 82 gives 2 and 83 gives 3. The
                // first n values of d_en are channel 0, where no multiple of 1000 was added.
                durations.push_back(1 + static_cast<std::int64_t>(-dEn.values[j]) % 3);
            }
        }
        // Only durations set in the options can fail this, as the derived ones number n by
        // construction.
        if (static_cast<std::int64_t>(durations.size()) != n) {
            throw std::runtime_error("toy durations for " + std::to_string(durations.size()) + " tokens, got " +
                                     std::to_string(n));
        }
        // The longest duration sets the number of columns; the floor of 1 keeps a column even when
        // all the durations are 0.
        const std::int64_t k = std::max<std::int64_t>(1, *std::max_element(durations.begin(), durations.end()));
        // logitsTokens makes the row count differ from the token count on purpose; the durations
        // then start over from the first token through j % n.
        const std::int64_t rows = options.logitsTokens > 0 ? options.logitsTokens : n;
        std::vector<float> logits(static_cast<std::size_t>(rows * k));
        for (std::int64_t j = 0; j < rows; ++j) {
            // A duration of 2 with k = 3 gives the row 20, 20, -20. A sigmoid takes these to
            // nearly 1, 1 and 0, so the row sums to about the duration.
            for (std::int64_t i = 0; i < k; ++i) logits[j * k + i] = i < durations[j % n] ? 20.0f : -20.0f;
        }
        return {{std::string(kToyDurationFeatures), {1, n, channels}, std::move(features)},
                {std::string(kToyDurationLogits), {1, rows, k}, std::move(logits)}};
    }
    case StyleTts2ToyKind::source: {
        const StyleTTS2ToyTensor& en = at("en");
        const std::int64_t channels = en.shape[1];
        const std::int64_t frames = styleTts2ToyLast(en);
        const auto& s = at("s").values;
        std::vector<float> f0(static_cast<std::size_t>(2 * frames));
        std::vector<float> n(f0.size());
        // Two positions per frame: j / 2 reads each frame twice, so with 3 frames positions 4 and
        // 5 both take frame 2. f0 comes from the first channel of en and n from the last, which
        // shows whether the channels kept their order.
        for (std::int64_t j = 0; j < 2 * frames; ++j) {
            f0[j] = en.values[j / 2];
            n[j] = en.values[(channels - 1) * frames + j / 2];
        }
        std::vector<float> har(static_cast<std::size_t>(4 * frames));
        // Four values per frame, taken from s and not from en. s has 128 values, so from the 33rd
        // frame on they repeat from s[0].
        for (std::size_t j = 0; j < har.size(); ++j) har[j] = s[j % s.size()];
        return {{std::string(kToyF0), {1, 2 * frames}, std::move(f0)},
                {std::string(kToyN), {1, 2 * frames}, std::move(n)},
                {std::string(kToyHar), {1, 1, 4 * frames}, std::move(har)}};
    }
    case StyleTts2ToyKind::pre: {
        const StyleTTS2ToyTensor& asr = at("asr");
        const std::int64_t channels = asr.shape[1];
        const std::int64_t frames = styleTts2ToyLast(asr);
        const auto& ref = at("ref").values;
        // Twice the frames of asr unless xPreFrames sets another length.
        const std::int64_t x = options.xPreFrames > 0 ? options.xPreFrames : 2 * frames;
        std::vector<float> out(static_cast<std::size_t>(512 * x));
        for (std::int64_t c = 0; c < 512; ++c) {
            for (std::int64_t j = 0; j < x; ++j) {
                // The 512 output channels cycle through those of asr and through ref, so channel
                // 130 adds ref[2]. The min matters when xPreFrames exceeds twice the frames: with
                // 3 frames and x = 8, position 7 would read frame 3 and is held at frame 2.
                // f0_pred and n_pred are only recorded.
                out[c * x + j] = asr.values[(c % channels) * frames + std::min(j / 2, frames - 1)] + ref[c % 128];
            }
        }
        return {{std::string(kToyXPre), {1, 512, x}, std::move(out)}};
    }
    case StyleTts2ToyKind::upsample: {
        const StyleTTS2ToyTensor& x = at("x_pre");
        const std::int64_t frames = styleTts2ToyLast(x);
        const auto& har = at("har_source").values;
        // 150 samples per frame of x_pre. One asr frame becomes two x_pre frames by default, and
        // so 300 samples.
        const std::int64_t samples = options.waveformSamples > 0 ? options.waveformSamples : 150 * frames;
        std::vector<float> out(static_cast<std::size_t>(samples));
        // j % frames stays within the first channel of x_pre, so the other 511 channels leave no
        // trace in the waveform.
        for (std::int64_t j = 0; j < samples; ++j) out[j] = x.values[j % frames] + har[j % har.size()];
        // Applied last, so an override replaces the computed sample; an index outside the waveform
        // is ignored.
        for (const auto& [index, value] : options.waveformOverrides) {
            if (index >= 0 && index < samples) out[static_cast<std::size_t>(index)] = value;
        }
        return {{std::string(kToyWaveform), {1, samples}, std::move(out)}};
    }
    }
    return {};
}

// The bundle name is the key throughout: it forms the registered path, selects the fault and
// labels the recorded calls. The T64, T128 and T256 entries compute exactly as the bundle of the
// same kind without a suffix and accept tokens or embeddings of any length.
std::vector<std::pair<std::string, StyleTts2ToyKind>> styleTts2ToyBundles() {
    namespace names = ModelNames::StyleTTS2;
    return {
        {std::string(names::textEncoderFile), StyleTts2ToyKind::text},
        {std::string(names::bertFile), StyleTts2ToyKind::bert},
        {std::string(names::refEncoderFile), StyleTts2ToyKind::ref},
        {std::string(names::fusedDiffusionSamplerFile), StyleTts2ToyKind::sampler},
        {std::string(names::durationPredictorFile), StyleTts2ToyKind::duration},
        {std::string(names::fusedF0nHarSourceFile), StyleTts2ToyKind::source},
        {std::string(names::decoderPreFile), StyleTts2ToyKind::pre},
        {std::string(names::decoderUpsampleFile), StyleTts2ToyKind::upsample},
        {std::string(names::bertT64File), StyleTts2ToyKind::bert},
        {std::string(names::bertT128File), StyleTts2ToyKind::bert},
        {std::string(names::bertT256File), StyleTts2ToyKind::bert},
        {std::string(names::fusedDiffusionSamplerT64File), StyleTts2ToyKind::sampler},
        {std::string(names::fusedDiffusionSamplerT128File), StyleTts2ToyKind::sampler},
        {std::string(names::fusedDiffusionSamplerT256File), StyleTts2ToyKind::sampler},
    };
}

}  // namespace

// The reference points into this call, so the call must outlive it. Used on the temporary that
// lastCallOf returns, it holds only until the end of that full expression.
const StyleTTS2ToyTensor& StyleTTS2ToyCall::input(std::string_view name) const {
    auto found = inputs.find(name);
    if (found == inputs.end()) throw std::out_of_range(bundle + " got no input \"" + std::string(name) + "\"");
    return found->second;
}

// Held by shared_ptr, so it lives as long as the last loader or model that uses it. The mutex
// guards both options and calls.
struct StyleTTS2ToyModels::State {
    mutable std::mutex mutex;
    StyleTTS2ToyOptions options;
    std::vector<StyleTTS2ToyCall> calls;

    // Takes the mutex itself and must not be called with it held, since std::mutex is not
    // recursive.
    StyleTTS2ToyFault faultOf(const std::string& bundle) const {
        std::lock_guard lock(mutex);
        auto found = options.faults.find(bundle);
        return found == options.faults.end() ? StyleTTS2ToyFault::none : found->second;
    }
};

StyleTTS2ToyModels::StyleTTS2ToyModels(StyleTTS2ToyOptions options) : state_(std::make_shared<State>()) {
    // No lock is needed, as nothing else can reach the new State yet.
    state_->options = std::move(options);
}

void StyleTTS2ToyModels::registerAt(testsupport::SyntheticModelRegistry& registry,
                                    const std::filesystem::path& folder) const {
    for (const auto& [bundleName, bundleKind] : styleTts2ToyBundles()) {
        const std::string bundle = bundleName;
        const StyleTts2ToyKind kind = bundleKind;
        // A local copy of the pointer lets the lambda own the State. Naming state_ inside it would
        // capture this, and the loader may run after the StyleTTS2ToyModels object is gone.
        const std::shared_ptr<State> state = state_;
        registry.add(folder / bundle, [state, bundle, kind](const platform::ml::ModelConfiguration& configuration) {
            // The declared outputs follow the fault the bundle has when it loads.
            const StyleTTS2ToyFault loadFault = state->faultOf(bundle);
            std::vector<FeatureDescription> outputs;
            for (std::string_view name : styleTts2ToyOutputNames(kind)) {
                outputs.push_back(platform::ml::multiArrayFeature(std::string(name), {}, MultiArrayDataType::float32));
            }
            // Sorting by name makes front() below the same output however the name table is
            // ordered.
            std::sort(outputs.begin(), outputs.end(),
                      [](const FeatureDescription& a, const FeatureDescription& b) { return a.name < b.name; });
            const std::string withheld = loadFault == StyleTTS2ToyFault::missingOutput ? outputs.front().name : "";
            // The withheld output stays in the description but as optional, since evaluate will
            // not set it.
            if (!withheld.empty()) outputs.front().isOptional = true;
            const bool extra = loadFault == StyleTTS2ToyFault::extraOutput;
            if (extra) {
                outputs.push_back(platform::ml::multiArrayFeature(std::string(kToyExtraOutput), {},
                                                                  MultiArrayDataType::float32));
            }
            const std::vector<FeatureDescription> inputs = styleTts2ToyInputs(kind);
            std::vector<std::string> inputNames;
            for (const FeatureDescription& input : inputs) inputNames.push_back(input.name);

            // withheld and extra are captured by value, so this model keeps matching the outputs
            // it declared at load even if setOptions changes the fault later.
            auto evaluate = [state, bundle, kind, withheld, extra, inputNames](
                                const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                                platform::ml::PredictionContext& output) {
                StyleTTS2ToyCall call{bundle, {}};
                for (const std::string& name : inputNames) {
                    const MultiArray array = testsupport::inputArray(input, name);
                    // The data type is kept beside the values because they are read as floats,
                    // which alone would not show that tokens came in as int32.
                    call.inputs.emplace(name, StyleTTS2ToyTensor{array.shape(), array.dataType(), array.floatValues()});
                }
                StyleTTS2ToyOptions options;
                {
                    // The call is recorded before the fault check and the computation, so an input
                    // that ends in an exception still shows in calls(). Copying the options under
                    // the same lock gives this evaluation one consistent set and lets the
                    // arithmetic run unlocked.
                    std::lock_guard lock(state->mutex);
                    state->calls.push_back(call);
                    options = state->options;
                }
                // Looked up on each evaluation, so a test can make a loaded model start or stop
                // throwing.
                if (auto fault = options.faults.find(bundle);
                    fault != options.faults.end() && fault->second == StyleTTS2ToyFault::throws) {
                    throw platform::ml::MLError(platform::ml::MLError::Kind::predictionFailed,
                                                "toy " + bundle + " refused the input");
                }
                for (StyleTts2ToyOutput& made : styleTts2ToyCompute(kind, call.inputs, options)) {
                    if (made.name == withheld) continue;
                    MultiArray array = output.makeOutput(made.name, made.shape, MultiArrayDataType::float32);
                    std::copy(made.values.begin(), made.values.end(), array.dataAs<float>());
                    output.setOutput(made.name, array);
                }
                if (extra) {
                    output.setOutput(kToyExtraOutput, output.makeOutput(kToyExtraOutput, {1}, MultiArrayDataType::float32));
                }
            };
            return std::make_shared<testsupport::SyntheticModel>(
                testsupport::describedModel(inputs, std::move(outputs)), std::move(evaluate), configuration);
        });
    }
}

// Replaces the options as a whole: a fault that the new set does not name is gone. An evaluation
// that has already taken its copy finishes with the old ones.
void StyleTTS2ToyModels::setOptions(StyleTTS2ToyOptions options) {
    std::lock_guard lock(state_->mutex);
    state_->options = std::move(options);
}

StyleTTS2ToyOptions StyleTTS2ToyModels::options() const {
    std::lock_guard lock(state_->mutex);
    return state_->options;
}

std::vector<StyleTTS2ToyCall> StyleTTS2ToyModels::calls() const {
    std::lock_guard lock(state_->mutex);
    // The copy is made before the lock is released, so later evaluations do not change what the
    // caller holds.
    return state_->calls;
}

// Matches the exact bundle name, so a suffixed bundle is not found under its plain name; the order
// is that of recording.
std::vector<StyleTTS2ToyCall> StyleTTS2ToyModels::callsOf(std::string_view bundle) const {
    std::lock_guard lock(state_->mutex);
    std::vector<StyleTTS2ToyCall> found;
    for (const StyleTTS2ToyCall& call : state_->calls) {
        if (call.bundle == bundle) found.push_back(call);
    }
    return found;
}

StyleTTS2ToyCall StyleTTS2ToyModels::lastCallOf(std::string_view bundle) const {
    // callsOf takes the lock, so this method must not take it as well.
    std::vector<StyleTTS2ToyCall> found = callsOf(bundle);
    if (found.empty()) throw std::out_of_range("no call of " + std::string(bundle));
    return found.back();
}

// Drops the records only; the options and their faults stay in force.
void StyleTTS2ToyModels::clearCalls() {
    std::lock_guard lock(state_->mutex);
    state_->calls.clear();
}

}  // namespace coravox::styletts2test
