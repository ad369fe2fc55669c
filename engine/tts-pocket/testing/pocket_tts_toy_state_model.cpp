/*
 * Builds two synthetic models whose cache writes and answers are plain arithmetic on their inputs,
 * so each written or returned number can be traced to its position, layer and source tensor. A
 * registered bundle makes the models on load; each prediction then checks its position, logs the
 * call, writes its rows into the state and sets the answers its options enable. One ToyStateLog is
 * shared by both functions: it holds the call history, from which generate works out when speech
 * ends, and handles on the state buffers.
 */
#include "engine/tts-pocket/testing/pocket_tts_toy_state_model.h"

#include <utility>

#include "platform/ml/ml_error.h"
#include "platform/ml/model_loader.h"

namespace coravox::pockettest {

using platform::ml::FeatureDescription;
using platform::ml::FeatureProvider;
using platform::ml::MLError;
using platform::ml::ModelConfiguration;
using platform::ml::ModelDescription;
using platform::ml::ModelState;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionContext;

namespace {

// A cache position spans 1024 values, which is 16 × 64 in the default state shape. The index
// arithmetic below uses these constants and not options.stateShape, so a different shape does not
// move the writes.
constexpr std::int64_t toyStateRow = 1024;
constexpr std::int64_t toyStatePositions = 512;
constexpr std::int64_t toyStateLatent = 32;

std::string toyStateName(const char* kind, std::int64_t layer) { return std::string(kind) + std::to_string(layer); }

// Keys and values alternate per layer: two layers give k_cache0, v_cache0, k_cache1, v_cache1.
std::vector<FeatureDescription> toyStateFeatures(const ToyStateModelOptions& options) {
    std::vector<FeatureDescription> states;
    for (std::int64_t i = 0; i < options.layers; ++i) {
        for (const char* kind : {"k_cache", "v_cache"}) {
            const std::string name = toyStateName(kind, i);
            const bool spaced = options.spacedBuffer && *options.spacedBuffer == name;
            // spacedShape counts only for the state that spacedBuffer names; without that name
            // each state takes stateShape.
            const MultiArray::Shape shape = spaced && options.spacedShape ? *options.spacedShape : options.stateShape;
            states.push_back(platform::ml::stateFeature(name, shape, options.stateType));
        }
    }
    return states;
}

// Both functions get their states from here, so the same options make them declare identical
// names, shapes and types, as a shared state requires.
ModelDescription toyStateDescription(const ToyStateModelOptions& options, std::vector<FeatureDescription> inputs,
                                     std::vector<FeatureDescription> outputs) {
    ModelDescription description = testsupport::describedModel(std::move(inputs), std::move(outputs));
    description.stateDescriptionsByName = platform::ml::describe(toyStateFeatures(options));
    return description;
}

// The position input, refused where the rows to write would leave the cache.
std::int64_t toyStatePosition(const FeatureProvider& input, std::int64_t rows) {
    // The cast drops any fraction, so 3.9 counts as position 3.
    const auto position = static_cast<std::int64_t>(testsupport::inputArray(input, "position").value(0));
    // The end may touch the cache size: one row at 511 passes and at 512 throws, while 256 rows
    // fit at 256 but not at 257. Both callers ask before they log or write, so a refused call
    // leaves neither a log entry nor changed cells.
    if (position < 0 || position + rows > toyStatePositions) {
        throw MLError(MLError::Kind::predictionFailed,
                      "the toy state model cannot write " + std::to_string(rows) + " rows at " +
                          std::to_string(position));
    }
    return position;
}

// Generate calls logged since the last prefill.
std::int64_t toyStepsSincePrefill(const ToyStateLog& log) {
    // calls() hands out a copy, so the walk below runs without holding the log's mutex.
    const std::vector<ToyStateLog::Call> calls = log.calls();
    std::int64_t steps = 0;
    // Walks back from the newest call and stops at the first that is not a generate. After
    // prefill, generate, generate the result is 2; with no prefill logged, all generates count.
    for (auto call = calls.rbegin(); call != calls.rend() && call->function == "generate"; ++call) ++steps;
    return steps;
}

void toyStateAttachBuffers(testsupport::SyntheticModel& model, const ToyStateModelOptions& options,
                           const std::shared_ptr<ToyStateLog>& log) {
    // The factory owns copies of the buffer name and of the log pointer, so it can run after the
    // caller's options are gone.
    model.setStateBufferFactory(
        [spaced = options.spacedBuffer, log](std::string_view name, const platform::ml::MultiArrayConstraint& c) {
            MultiArray buffer = spaced && *spaced == name ? testsupport::spacedArray(c.shape, c.dataType)
                                                          : MultiArray(c.shape, c.dataType);
            // Keeps a handle under the state's name before the model gets the buffer, which lets a
            // test look at the storage the predictions write to.
            log->keepBuffer(std::string(name), buffer);
            return buffer;
        });
}

}  // namespace

std::vector<ToyStateLog::Call> ToyStateLog::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Gives nullopt for a name for which no buffer has been made yet.
std::optional<MultiArray> ToyStateLog::buffer(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = buffers_.find(name);
    if (it == buffers_.end()) return std::nullopt;
    return it->second;
}

// Call order matters: toyStepsSincePrefill reads the end of this list as the latest calls.
void ToyStateLog::record(Call call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

void ToyStateLog::keepBuffer(const std::string& name, const MultiArray& buffer) {
    std::lock_guard lock(mutex_);
    // A second state makes buffers with the same names, and these replace the earlier handles.
    buffers_.insert_or_assign(name, buffer);
}

ModelDescription toyPrefillDescription(const ToyStateModelOptions& options) {
    std::vector<FeatureDescription> outputs;
    // The prediction tests the same flag before it sets this output, so the declared and the
    // answered outputs agree.
    if (options.answersNewPosition) {
        outputs.push_back(platform::ml::multiArrayFeature("new_position", {1}, MultiArrayDataType::float32));
    }
    return toyStateDescription(
        options,
        {platform::ml::multiArrayFeature("conditioning", {1, 256, toyStateRow}, MultiArrayDataType::float32),
         platform::ml::multiArrayFeature("valid_len", {1}, MultiArrayDataType::float32),
         platform::ml::multiArrayFeature("position", {1}, MultiArrayDataType::float32)},
        std::move(outputs));
}

ModelDescription toyGenerateDescription(const ToyStateModelOptions& options) {
    std::vector<FeatureDescription> outputs;
    if (options.answersLatentFinal) {
        // The type must stay the one the prediction passes to makeOutput, hence options.latentType
        // in both places.
        outputs.push_back(platform::ml::multiArrayFeature("latent_final", {1, 1, toyStateLatent}, options.latentType));
    }
    if (options.answersIsEos) {
        outputs.push_back(platform::ml::multiArrayFeature("is_eos", {1, 1, 1}, MultiArrayDataType::float32));
    }
    return toyStateDescription(
        options,
        {platform::ml::multiArrayFeature("sequence", {1, 1, toyStateLatent}, MultiArrayDataType::float32),
         platform::ml::multiArrayFeature("latent_init", {1, toyStateLatent}, MultiArrayDataType::float32),
         platform::ml::multiArrayFeature("position", {1}, MultiArrayDataType::float32)},
        std::move(outputs));
}

std::shared_ptr<testsupport::SyntheticModel> makeToyPrefillModel(const ToyStateModelOptions& options,
                                                                  std::shared_ptr<ToyStateLog> log,
                                                                  ModelConfiguration configuration) {
    auto model = std::make_shared<testsupport::SyntheticModel>(
        toyPrefillDescription(options),
        [options, log](const FeatureProvider& input, ModelState* state, PredictionContext& output) {
            if (!state) throw MLError(MLError::Kind::stateUnavailable, "the toy prefill needs a state");
            const MultiArray conditioning = testsupport::inputArray(input, "conditioning");
            const float validLen = static_cast<float>(testsupport::inputArray(input, "valid_len").value(0));
            const auto rows = static_cast<std::int64_t>(validLen);
            const std::int64_t position = toyStatePosition(input, rows);
            // This entry restarts the count of generates that decides the end of speech.
            log->record({"prefill", validLen, static_cast<float>(position)});
            for (std::int64_t i = 0; i < options.layers; ++i) {
                MultiArray keys = state->multiArray(toyStateName("k_cache", i));
                MultiArray values = state->multiArray(toyStateName("v_cache", i));
                // Flat index of the first value to write: position 3 starts at 3072. The
                // conditioning is still read from its own start.
                const auto base = static_cast<std::size_t>(position * toyStateRow);
                for (std::size_t e = 0; e < static_cast<std::size_t>(rows * toyStateRow); ++e) {
                    const double value = conditioning.value(e);
                    // The layer number is added to keys and subtracted from values, so mixed-up
                    // tensors show: a conditioning value of 5 is stored in layer 1 as key 6 and
                    // value 4. In layer 0 both are 5.
                    keys.setValue(base + e, value + static_cast<double>(i));
                    values.setValue(base + e, value - static_cast<double>(i));
                }
            }
            if (options.answersNewPosition) {
                MultiArray newPosition = output.makeOutput("new_position", {1}, MultiArrayDataType::float32);
                // With position 3, valid_len 2 and no bonus the answer is 5; a nonzero bonus makes
                // it deviate from the rows really written.
                newPosition.setValue(std::size_t{0},
                                     static_cast<double>(position) + validLen + options.newPositionBonus);
                output.setOutput("new_position", newPosition);
            }
        },
        std::move(configuration));
    toyStateAttachBuffers(*model, options, log);
    return model;
}

std::shared_ptr<testsupport::SyntheticModel> makeToyGenerateModel(const ToyStateModelOptions& options,
                                                                   std::shared_ptr<ToyStateLog> log,
                                                                   ModelConfiguration configuration) {
    auto model = std::make_shared<testsupport::SyntheticModel>(
        toyGenerateDescription(options),
        [options, log](const FeatureProvider& input, ModelState* state, PredictionContext& output) {
            if (!state) throw MLError(MLError::Kind::stateUnavailable, "the toy generate needs a state");
            const MultiArray sequence = testsupport::inputArray(input, "sequence");
            const MultiArray latentInit = testsupport::inputArray(input, "latent_init");
            const std::int64_t position = toyStatePosition(input, 1);
            // Must come before this call is logged. With eosAfterSteps at 3, the first three
            // generates see counts 0, 1 and 2 and go on, and the fourth sees 3 and ends; logging
            // first would end speech one call earlier.
            const bool ended = options.eosAfterSteps && toyStepsSincePrefill(*log) >= *options.eosAfterSteps;
            log->record({"generate", 0.0f, static_cast<float>(position)});
            // Layer 0 stores its input with an offset of 0, so its keys can be read back without
            // undoing a layer shift.
            const MultiArray firstKeys = state->multiArray("k_cache0");
            std::vector<double> previous(toyStateLatent, 0.0);
            // Position 0 has no row before it, and the index of row −1 would wrap to a huge
            // size_t; the zeros stay instead.
            if (position > 0) {
                for (std::size_t j = 0; j < previous.size(); ++j) {
                    previous[j] = firstKeys.value(static_cast<std::size_t>((position - 1) * toyStateRow) + j);
                }
            }
            const auto base = static_cast<std::size_t>(position * toyStateRow);
            for (std::int64_t i = 0; i < options.layers; ++i) {
                MultiArray keys = state->multiArray(toyStateName("k_cache", i));
                MultiArray values = state->multiArray(toyStateName("v_cache", i));
                // Only the first 32 of the row's 1024 values are written; the other 992 keep what
                // they held.
                for (std::size_t j = 0; j < static_cast<std::size_t>(toyStateLatent); ++j) {
                    keys.setValue(base + j, sequence.value(j) + static_cast<double>(i));
                    values.setValue(base + j, latentInit.value(j) - static_cast<double>(i));
                }
            }
            if (options.answersLatentFinal) {
                MultiArray latent = output.makeOutput("latent_final", {1, 1, toyStateLatent}, options.latentType);
                for (std::size_t j = 0; j < static_cast<std::size_t>(toyStateLatent); ++j) {
                    // The previous row ties the answer to the state: sequence 1, latent_init 2 and
                    // a stored key of 3 give 6, so a lost or misplaced cache row changes the
                    // latent.
                    latent.setValue(j, sequence.value(j) + latentInit.value(j) + previous[j]);
                }
                output.setOutput("latent_final", latent);
            }
            if (options.answersIsEos) {
                MultiArray eos = output.makeOutput("is_eos", {1, 1, 1}, MultiArrayDataType::float32);
                // Before the end the answer falls with the position, such as −7 at position 7. At
                // position 0 both branches compare equal to 0.
                eos.setValue(std::size_t{0}, ended ? 0.0 : -static_cast<double>(position));
                output.setOutput("is_eos", eos);
            }
        },
        std::move(configuration));
    toyStateAttachBuffers(*model, options, log);
    return model;
}

// Registers factories rather than finished models, so each factory call builds a new model, while
// the one log captured by both lets generate see the prefills.
void registerToyStateBundle(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& location,
                            const ToyStateModelOptions& options, std::shared_ptr<ToyStateLog> log) {
    registry.addFunction(location, "prefill", [options, log](const ModelConfiguration& configuration) {
        return std::shared_ptr<platform::ml::Model>(makeToyPrefillModel(options, log, configuration));
    });
    registry.addFunction(location, "generate", [options, log](const ModelConfiguration& configuration) {
        return std::shared_ptr<platform::ml::Model>(makeToyGenerateModel(options, log, configuration));
    });
}

// The toy bundle must already be registered at this location. The two loads differ only in
// functionName, and the result is filled by position, prefill first.
PocketTtsStateModels loadToyStateModels(const std::filesystem::path& location) {
    ModelConfiguration prefill;
    prefill.functionName = "prefill";
    ModelConfiguration generate;
    generate.functionName = "generate";
    return {platform::ml::loadModel(location, prefill), platform::ml::loadModel(location, generate)};
}

}  // namespace coravox::pockettest
