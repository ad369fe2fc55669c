/*
 * Answers predictions from a caller's token script instead of trained weights, so code that drives
 * step decoders can be checked against known tokens, states and logits. The declared inputs and
 * outputs come from description(), the computation is a closure from evaluate(), and model() and
 * serve() pair the two from the same options. Closures share one state block with the object that
 * made them, so a new logit shape or failure setting reaches models already handed out. A
 * prediction snapshots that state under the mutex, computes unlocked, and locks again at the end
 * to append what it saw.
 */
#include "engine/multilingual/testing/multilingual_scripted_decoders.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/ml/feature_provider.h"
#include "platform/ml/feature_value.h"

namespace coravox::multilingualsteptest {

using platform::ml::describe;
using platform::ml::FeatureDescription;
using platform::ml::FeatureProvider;
using platform::ml::FeatureType;
using platform::ml::FeatureValue;
using platform::ml::ModelDescription;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::multiArrayFeature;
using platform::ml::PredictionContext;
using testsupport::inputArray;
using testsupport::SyntheticModel;

struct ScriptedDecoders::Shared {
    TokenScript script;
    bool record = true;
    // Guards logitShape, failing and predictions. script and record are read without it, because
    // the constructor writes them before any closure exists and nothing here changes them
    // afterwards.
    mutable std::mutex mutex;
    LogitShape logitShape;
    // The transparent comparator lets find() and contains() take a string_view without building a
    // string.
    std::set<std::string, std::less<>> failing;
    std::vector<Prediction> predictions;
};

namespace {

FeatureDescription f32(std::string name, MultiArray::Shape shape) {
    return multiArrayFeature(std::move(name), std::move(shape), MultiArrayDataType::float32);
}
FeatureDescription i32(std::string name, MultiArray::Shape shape) {
    return multiArrayFeature(std::move(name), std::move(shape), MultiArrayDataType::int32);
}

// Gate for both description() and evaluate(). A name added here also needs its own branches there,
// because whatever is not kJoint falls into the path with token and state inputs.
bool isKnown(std::string_view name) {
    return name == kDecoder || name == kJoint || name == kDecoderJoint || name == kDecoderJointArgmax ||
           name == kDecoderJointNoEncProj;
}

std::vector<float> floats(const MultiArray& array) {
    // The block copy needs unit strides and float32 storage. Anything else, such as a frame sliced
    // out of a wider array, is read by linear index through the strides and converted.
    if (array.isContiguous() && array.dataType() == MultiArrayDataType::float32) {
        const float* data = array.dataAs<float>();
        return std::vector<float>(data, data + array.count());
    }
    std::vector<float> out(array.count());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(array.value(i));
    return out;
}

// `from` + `add` into `into`, element by element (and element 0 replaced when `first` is set).
void writeState(MultiArray& into, const MultiArray& from, double add, std::optional<double> first) {
    // One index drives both raw pointers, so the fast path also requires equal counts. The
    // fallback walks the count of `into`, so `from` must hold at least that many elements.
    if (into.isContiguous() && from.isContiguous() && into.dataType() == MultiArrayDataType::float32 &&
        from.dataType() == MultiArrayDataType::float32 && into.count() == from.count()) {
        float* out = into.dataAs<float>();
        const float* in = from.dataAs<float>();
        for (std::size_t i = 0; i < into.count(); ++i) out[i] = in[i] + static_cast<float>(add);
    } else {
        for (std::size_t i = 0; i < into.count(); ++i) into.setValue(i, from.value(i) + add);
    }
    // Runs after the copy so that it overrides element 0. The count check keeps an empty state
    // from being indexed.
    if (first && into.count() > 0) into.setValue(std::size_t{0}, *first);
}

// Writes `values` (in linear order) as the float output `name` of `shape`: straight into the
// array makeOutput hands out, or through a padded array with kPaddingValue between the elements.
void writeFloatOutput(PredictionContext& output, std::string_view name, const MultiArray::Shape& shape,
                      const std::vector<float>& values, bool padded) {
    if (!padded) {
        MultiArray array = output.makeOutput(name, shape, MultiArrayDataType::float32);
        // The array handed out may be a caller's backing with its own strides, where a block copy
        // would put values in the wrong slots. setValue maps the linear index instead.
        if (array.isContiguous()) {
            std::copy(values.begin(), values.end(), array.dataAs<float>());
        } else {
            for (std::size_t i = 0; i < values.size(); ++i) array.setValue(i, values[i]);
        }
        output.setOutput(name, std::move(array));
        return;
    }
    // Doubling the strides leaves one unused slot after each element. For shape {1, 4, 1} the
    // strides {4, 1, 1} become {8, 2, 2}, so the four values sit at offsets 0, 2, 4 and 6 of an
    // eight-slot buffer.
    MultiArray::Shape strides = MultiArray::contiguousStrides(shape);
    for (auto& stride : strides) stride *= 2;
    std::int64_t storage = 1;
    for (const auto dimension : shape) storage *= dimension;
    // A shape with a zero dimension gives a storage of 0, and the minimum of 1 still allocates a
    // one-element buffer.
    MultiArray room({std::max<std::int64_t>(2 * storage, 1)}, MultiArrayDataType::float32);
    // The fill has to come before the values are written through the view, or it would wipe them
    // out.
    std::fill_n(room.dataAs<float>(), room.count(), kPaddingValue);
    MultiArray view = room.view(0, shape, strides);
    for (std::size_t i = 0; i < values.size(); ++i) view.setValue(i, values[i]);
    output.setOutput(name, FeatureValue(std::move(view)));
}

}  // namespace

ScriptedDecoders::ScriptedDecoders(Geometry geometry, TokenScript script, bool record)
    : geometry_(geometry), shared_(std::make_shared<Shared>()) {
    shared_->script = std::move(script);
    shared_->record = record;
}

// Models already made hold their own reference to Shared and a copy of the geometry, so they keep
// working after this object is gone.
ScriptedDecoders::~ScriptedDecoders() = default;

ModelDescription ScriptedDecoders::description(std::string_view name, const ModelOptions& options) const {
    if (!isKnown(name)) throw std::invalid_argument("no scripted decoder " + std::string(name));
    const Geometry& g = geometry_;
    // The state shape covers h and c, in and out, so that the outputs of one step can be fed to
    // the next unchanged.
    const MultiArray::Shape state{g.layers, 1, g.hidden};
    std::vector<FeatureDescription> inputs;
    std::vector<FeatureDescription> outputs;
    if (name == kJoint) {
        inputs = {f32("encoder", {1, g.encoderDim, 1}), f32("decoder", {1, g.hidden, 1})};
        outputs = {f32("logits", {1, 1, 1, g.vocab})};
    } else {
        // token_length is declared for callers, but the evaluation never reads it; it shows up in
        // a recorded prediction when it was supplied.
        inputs = {i32("token", {1, 1}), i32("token_length", {1}), f32("h_in", state), f32("c_in", state)};
        if (name == kDecoderJoint || name == kDecoderJointArgmax) inputs.push_back(f32("encoder", {1, g.encoderDim, 1}));
        if (name == kDecoderJointNoEncProj) inputs.push_back(f32("encoder_proj", {1, 1, g.projWidth}));
        if (name == kDecoder) outputs.push_back(f32("decoder_out", {1, g.hidden, g.decoderPositions}));
        if (name == kDecoderJointArgmax) outputs.push_back(i32("token_id", {1}));
        if (name == kDecoderJoint || name == kDecoderJointNoEncProj) outputs.push_back(f32("logits", {1, 1, 1, g.vocab}));
        outputs.push_back(f32("h_out", state));
        outputs.push_back(f32("c_out", state));
    }
    std::vector<FeatureDescription> declared;
    for (auto& output : outputs) {
        // The missing check comes first, so an output named in both option sets is left out.
        // emit() in evaluate() tests in the same order, which keeps the declaration and the
        // produced outputs in step.
        if (options.missingOutputs.contains(output.name)) continue;
        if (options.scalarOutputs.contains(output.name)) {
            declared.push_back(platform::ml::scalarFeature(output.name, FeatureType::int64));
        } else {
            declared.push_back(std::move(output));
        }
    }
    ModelDescription description;
    description.inputDescriptionsByName = describe(std::move(inputs));
    description.outputDescriptionsByName = describe(std::move(declared));
    return description;
}

// An unknown name throws here, when the closure is built, not at the first prediction. Name,
// geometry and options are captured by value, so only the shared state can change a model's
// behaviour later.
SyntheticModel::Evaluate ScriptedDecoders::evaluate(std::string_view name, ModelOptions options) {
    if (!isKnown(name)) throw std::invalid_argument("no scripted decoder " + std::string(name));
    return [shared = shared_, g = geometry_, model = std::string(name), options = std::move(options)](
               const FeatureProvider& input, platform::ml::ModelState*, PredictionContext& output) {
        LogitShape logitShape;
        {
            // The failure check and the copy of the logit shape share one lock, so a prediction
            // uses a single shape throughout even if setLogitShape() runs meanwhile. A scripted
            // failure throws before anything is recorded and so leaves no entry in predictions().
            std::lock_guard lock(shared->mutex);
            if (shared->failing.contains(model)) throw std::runtime_error("scripted failure of " + model);
            logitShape = shared->logitShape;
        }
        Prediction seen;
        // Inputs are copied before any output is written, so the recorded values are those fed
        // even when an output lands in an input's buffer. Features that are not arrays are
        // skipped.
        if (shared->record) {
            seen.model = model;
            for (const auto& feature : input.featureNames()) {
                const auto value = input.featureValue(feature);
                if (!value || !value->multiArrayValue()) continue;
                const MultiArray array = *value->multiArrayValue();
                seen.shapes[feature] = array.shape();
                seen.values[feature] = array.values();
                seen.arrays.emplace(feature, array);
            }
        }
        auto wanted = [&](std::string_view output) {
            return !options.missingOutputs.contains(output);
        };
        // Single gate for each output: a missing one produces nothing, a scalar one becomes int64
        // 0, and in both cases `write` does not run, so no array is requested from the context.
        auto emit = [&](std::string_view outputName, auto&& write) {
            if (!wanted(outputName)) return;
            if (options.scalarOutputs.contains(outputName)) {
                output.setOutput(outputName, FeatureValue::fromInt64(0));
                return;
            }
            write();
        };

        const MultiArray::Shape state{g.layers, 1, g.hidden};
        // The order of writes decides ties: rest first, then runner-ups, then the scripted token,
        // which wins even if it has a margin of its own. With the default top of 10 and a margin
        // of 2 on id 3, token 5 gives 10 at 5, 8 at 3 and 0 elsewhere, while token 3 gives 10 at
        // 3. Ids outside 0..V-1 are ignored, so a script returning -1 yields no top logit.
        auto writeLogits = [&](std::int64_t token) {
            emit("logits", [&] {
                MultiArray array = output.makeOutput("logits", {1, 1, 1, g.vocab}, MultiArrayDataType::float32);
                if (!options.paddedOutput && array.isContiguous()) {
                    // Straight into the output (a caller's backing, when it gave one).
                    float* out = array.dataAs<float>();
                    std::fill_n(out, array.count(), logitShape.rest);
                    for (const auto& [id, margin] : logitShape.runnerUpMargins) {
                        if (id >= 0 && id < g.vocab) out[id] = logitShape.top - margin;
                    }
                    if (token >= 0 && token < g.vocab) out[token] = logitShape.top;
                    output.setOutput("logits", std::move(array));
                    return;
                }
                // Padded output or a strided backing cannot be filled through one pointer, so the
                // same logits are built in a vector and writeFloatOutput places them.
                std::vector<float> logits(static_cast<std::size_t>(g.vocab), logitShape.rest);
                for (const auto& [id, margin] : logitShape.runnerUpMargins) {
                    if (id >= 0 && id < g.vocab) logits[static_cast<std::size_t>(id)] = logitShape.top - margin;
                }
                if (token >= 0 && token < g.vocab) logits[static_cast<std::size_t>(token)] = logitShape.top;
                writeFloatOutput(output, "logits", {1, 1, 1, g.vocab}, logits, options.paddedOutput);
            });
        };

        if (model == kJoint) {
            // The last token arrives as a float in element 0 of the decoder column. Whole numbers
            // survive that trip exactly up to 16777216.
            const MultiArray decoder = inputArray(input, "decoder");
            const auto token = shared->script(static_cast<std::int64_t>(decoder.value(std::size_t{0})),
                                              floats(inputArray(input, "encoder")));
            writeLogits(token);
        } else {
            const MultiArray tokenIn = inputArray(input, "token");
            const auto fed = static_cast<std::int64_t>(tokenIn.value(std::size_t{0}));
            const MultiArray hIn = inputArray(input, "h_in");
            const MultiArray cIn = inputArray(input, "c_in");
            emit("h_out", [&] {
                MultiArray h = output.makeOutput("h_out", state, MultiArrayDataType::float32);
                // Adding 1 per step turns h into a step counter: starting from zeros and feeding
                // h_out back, it holds 3 after three steps. A skipped or repeated state update
                // therefore shows in the values.
                writeState(h, hIn, 1.0, std::nullopt);
                output.setOutput("h_out", std::move(h));
            });
            emit("c_out", [&] {
                MultiArray c = output.makeOutput("c_out", state, MultiArrayDataType::float32);
                // Element 0 of c remembers the token just fed while the rest passes through
                // unchanged, so the state tells which token produced it.
                writeState(c, cIn, 0.0, static_cast<double>(fed));
                output.setOutput("c_out", std::move(c));
            });
            if (model == kDecoder) {
                emit("decoder_out", [&] {
                    const std::int64_t positions = g.decoderPositions;
                    // Laid out row by row as [H, U], so hidden element i at position u is at i * U
                    // + u. With H = 4 and U = 2, a fed token 5 and an h_in of 1 give 5, poison, 1,
                    // poison, 0, poison, 0, poison.
                    std::vector<float> values(static_cast<std::size_t>(g.hidden * positions), 0.0f);
                    for (std::int64_t i = 0; i < g.hidden; ++i) {
                        for (std::int64_t u = 1; u < positions; ++u) {
                            values[static_cast<std::size_t>(i * positions + u)] = kPoisonDecoderValue;
                        }
                    }
                    values[0] = static_cast<float>(fed);
                    // Index U is hidden element 1 at position 0. With a hidden size of 1 that
                    // index would lie past the end, hence the check.
                    if (g.hidden > 1) values[static_cast<std::size_t>(positions)] = static_cast<float>(hIn.value(std::size_t{0}));
                    writeFloatOutput(output, "decoder_out", {1, g.hidden, positions}, values, options.paddedOutput);
                });
            } else {
                const std::string frameName = model == kDecoderJointNoEncProj ? "encoder_proj" : "encoder";
                // The script runs outside emit(), so it is called once for this prediction even
                // when the options leave out its token or logits output.
                const auto token = shared->script(fed, floats(inputArray(input, frameName)));
                if (model == kDecoderJointArgmax) {
                    emit("token_id", [&] {
                        MultiArray id = output.makeOutput("token_id", {1}, MultiArrayDataType::int32);
                        id.setValue(std::size_t{0}, static_cast<double>(token));
                        output.setOutput("token_id", std::move(id));
                    });
                } else {
                    writeLogits(token);
                }
            }
        }

        // Recording comes last, so a prediction that threw on the way, for instance from the
        // script, adds no entry, and concurrent predictions appear in the order they finished.
        if (shared->record) {
            std::lock_guard lock(shared->mutex);
            shared->predictions.push_back(std::move(seen));
        }
    };
}

std::shared_ptr<SyntheticModel> ScriptedDecoders::model(std::string_view name, ModelOptions options) {
    // Built in its own statement because the next line moves `options` away, and the evaluation
    // order of function arguments is unspecified.
    auto desc = description(name, options);
    return std::make_shared<SyntheticModel>(std::move(desc), evaluate(name, std::move(options)));
}

void ScriptedDecoders::serve(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& location,
                             std::string_view name, ModelOptions options) {
    auto desc = description(name, options);
    registry.add(location, std::move(desc), evaluate(name, std::move(options)));
}

// Mirrors the write order and range checks of writeLogits in evaluate(); the two must change
// together, or comparisons against a step's logits break. It uses the logit shape set at the time
// of the call, so fetch expected values before changing the shape.
std::vector<float> ScriptedDecoders::logitsFor(std::int64_t token) const {
    LogitShape shape;
    {
        std::lock_guard lock(shared_->mutex);
        shape = shared_->logitShape;
    }
    std::vector<float> logits(static_cast<std::size_t>(geometry_.vocab), shape.rest);
    for (const auto& [id, margin] : shape.runnerUpMargins) {
        if (id >= 0 && id < geometry_.vocab) logits[static_cast<std::size_t>(id)] = shape.top - margin;
    }
    if (token >= 0 && token < geometry_.vocab) logits[static_cast<std::size_t>(token)] = shape.top;
    return logits;
}

// Applies to predictions that start afterwards; one already past its snapshot finishes with the
// old shape.
void ScriptedDecoders::setLogitShape(LogitShape shape) {
    std::lock_guard lock(shared_->mutex);
    shared_->logitShape = std::move(shape);
}

// The name is not checked against the known models, so an unknown one is stored without effect.
// Clearing a failure that was never set does nothing.
void ScriptedDecoders::failPredictions(std::string_view name, bool fail) {
    std::lock_guard lock(shared_->mutex);
    if (fail) {
        shared_->failing.insert(std::string(name));
    } else if (const auto it = shared_->failing.find(name); it != shared_->failing.end()) {
        shared_->failing.erase(it);
    }
}

// Returns a copy taken under the lock, so the caller can walk it while further predictions are
// appended.
std::vector<Prediction> ScriptedDecoders::predictions() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->predictions;
}

std::vector<Prediction> ScriptedDecoders::predictions(std::string_view name) const {
    std::lock_guard lock(shared_->mutex);
    std::vector<Prediction> out;
    for (const auto& prediction : shared_->predictions) {
        if (prediction.model == name) out.push_back(prediction);
    }
    return out;
}

void ScriptedDecoders::clearPredictions() {
    std::lock_guard lock(shared_->mutex);
    shared_->predictions.clear();
}

MultiArray encoderColumn(std::int64_t width, const std::vector<float>& values) {
    MultiArray column({1, width, 1}, MultiArrayDataType::float32);
    // Stops at the shorter of the two lengths: surplus values are dropped, and with width 4 the
    // values {7, 1} give 7, 1, 0, 0.
    for (std::size_t i = 0; i < values.size() && i < column.count(); ++i) column.setValue(i, values[i]);
    return column;
}

MultiArray encoderProjColumn(std::int64_t width, const std::vector<float>& values) {
    MultiArray row({1, 1, width}, MultiArrayDataType::float32);
    for (std::size_t i = 0; i < values.size() && i < row.count(); ++i) row.setValue(i, values[i]);
    return row;
}

}  // namespace coravox::multilingualsteptest
