/*
 * Builds two kinds of synthetic model for tests: one that exposes its per-layer state through an
 * output, and a bundle whose loading can be made to fail. The state model reads its buffers during
 * a run, so a caller can compare what it wrote into the state with what the model sees. For the
 * bundle, the file on disk is the only link between the writer and the registered factory.
 */
#include "engine/tts-chatterbox/testing/chatterbox_support_models.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/ml/ml_error.h"
#include "platform/ml/model_description.h"

namespace coravox::chatterboxtest {

using platform::ml::FeatureDescription;
using platform::ml::FeatureProvider;
using platform::ml::ModelState;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionContext;

namespace {

std::string chatterboxStateName(const char* kind, std::int64_t layer) { return kind + std::to_string(layer); }

}  // namespace

// Declares the states and installs a matching buffer factory, so both the layer count and the
// state shape come from one options object.
std::shared_ptr<testsupport::SyntheticModel> makeDecodeStateModel(const DecodeStateModelOptions& options) {
    platform::ml::ModelDescription description = testsupport::describedModel(
        {platform::ml::multiArrayFeature("x", {1}, MultiArrayDataType::float32)},
        {platform::ml::multiArrayFeature("kv_first", {2 * options.layers}, MultiArrayDataType::float32)});
    std::vector<FeatureDescription> states;
    for (std::int64_t i = 0; i < options.layers; ++i) {
        for (const char* kind : {"kv_k_", "kv_v_"}) {
            states.push_back(platform::ml::stateFeature(chatterboxStateName(kind, i), options.stateShape,
                                                        MultiArrayDataType::float16));
        }
    }
    description.stateDescriptionsByName = platform::ml::describe(std::move(states));
    // Copied out because the evaluate lambda lives in the model and may run after `options`, a
    // reference, is gone.
    const std::int64_t layers = options.layers;
    auto model = std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [layers](const FeatureProvider&, ModelState* state, PredictionContext& output) {
            if (!state) throw platform::ml::MLError(platform::ml::MLError::Kind::stateUnavailable, "needs a state");
            MultiArray first = output.makeOutput("kv_first", {2 * layers}, MultiArrayDataType::float32);
            for (std::int64_t i = 0; i < layers; ++i) {
                // Each layer owns two neighbouring slots: layer 1 puts its kv_k_ value in slot 2
                // and its kv_v_ value in slot 3.
                first.setValue(static_cast<std::size_t>(2 * i),
                               state->multiArray(chatterboxStateName("kv_k_", i)).value(std::size_t{0}));
                first.setValue(static_cast<std::size_t>(2 * i + 1),
                               state->multiArray(chatterboxStateName("kv_v_", i)).value(std::size_t{0}));
            }
            output.setOutput("kv_first", first);
        });
    const std::optional<std::string> spaced = options.spacedBuffer;
    model->setStateBufferFactory([spaced](std::string_view name, const platform::ml::MultiArrayConstraint& constraint) {
        // The name must equal a full state name such as "kv_v_1"; a name that matches no state
        // leaves all buffers contiguous.
        if (spaced && name == *spaced) return testsupport::spacedArray(constraint.shape, constraint.dataType);
        return MultiArray(constraint.shape, constraint.dataType);
    });
    return model;
}

void addFragileBundle(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& location) {
    // The file is read inside the factory, at load time, so rewriting it after registration
    // changes the outcome of the next load.
    registry.add(location, [location](const platform::ml::ModelConfiguration& configuration) {
        std::ifstream in(location / "coremldata.bin", std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing file gives an unopened stream and thus empty content, which fails here like
        // wrong content does.
        if (content != "good") {
            throw platform::ml::MLError(platform::ml::MLError::Kind::unsupportedModel,
                                        "damaged bundle at " + location.string());
        }
        return std::static_pointer_cast<platform::ml::Model>(testsupport::makeAffineModel(0.0f, 1.0f, {1},
                                                                                           configuration));
    });
}

void writeFragileBundle(const std::filesystem::path& location, bool sound) {
    std::filesystem::create_directories(location);
    // Both contents are four bytes long, so only the bytes differ, not the size. The temporary
    // stream closes at the end of the statement, which puts the content on disk before the
    // function returns.
    std::ofstream(location / "coremldata.bin", std::ios::binary | std::ios::trunc) << (sound ? "good" : "bad!");
}

}  // namespace coravox::chatterboxtest
