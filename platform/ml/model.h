#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ml/feature_provider.h"
#include "platform/ml/model_configuration.h"
#include "platform/ml/model_description.h"
#include "platform/ml/multi_array.h"

namespace platform::ml {

// Options of one prediction. An output named in `outputBackings` is written
// into the given array, and the prediction's output holds that same array, so
// a caller can keep its buffers across predictions.
struct PredictionOptions {
    std::map<std::string, MultiArray, std::less<>> outputBackings;
};

class Model;

// What a caller's predictions of the same models may take over from the previous ones: the
// result object, once the caller has let go of it. For a caller that runs a few models over and
// over from one thread: a reuse serves one prediction at a time. A result that is filled anew
// holds only what the new prediction produced. A copy starts empty.
class PredictionReuse {
public:
    PredictionReuse();
    ~PredictionReuse();
    PredictionReuse(const PredictionReuse&);
    PredictionReuse& operator=(const PredictionReuse&);
    PredictionReuse(PredictionReuse&&) noexcept;
    PredictionReuse& operator=(PredictionReuse&&) noexcept;

private:
    friend class Model;
    struct Entry;
    // One entry per model, found by the model's output names (which the entry keeps alive).
    std::vector<std::unique_ptr<Entry>> entries_;
};

// The mutable state of one stream of a stateful model: one buffer per state
// the model declares, zero-filled when made. Predictions with one state run
// one at a time.
class ModelState {
public:
    std::set<std::string> stateNames() const;
    // The buffer of a declared state; MLError(stateUnavailable) for another name.
    MultiArray multiArray(std::string_view stateName) const;

private:
    friend class Model;
    ModelState(const Model* owner, std::shared_ptr<const void> bundle,
               std::map<std::string, MultiArray, std::less<>> buffers)
        : owner_(owner), bundle_(std::move(bundle)), buffers_(std::move(buffers)) {}

    const Model* owner_;
    std::shared_ptr<const void> bundle_;  // of the model that made it, when known
    std::map<std::string, MultiArray, std::less<>> buffers_;
    std::mutex predictionMutex_;
};

// Where a model implementation puts its outputs.
class PredictionContext {
public:
    // The array to write the output `name` into: the caller's backing when it
    // has one of this shape and type, else a new zero-filled array. A backing
    // of another shape throws MLError(invalidOutputBacking).
    MultiArray makeOutput(std::string_view name, MultiArray::Shape shape, MultiArrayDataType dataType);
    MultiArray makeOutput(std::string_view name, std::initializer_list<std::int64_t> shape,
                          MultiArrayDataType dataType);
    // Sets an output. A multi-array for an output with a backing is copied into
    // the backing (converting the element type) unless it is the backing.
    void setOutput(std::string_view name, FeatureValue value);

    PredictionContext(const PredictionContext&) = delete;
    PredictionContext& operator=(const PredictionContext&) = delete;

private:
    friend class Model;
    // One declared output, in the description's order.
    struct Output {
        std::string_view name;
        const FeatureDescription* description = nullptr;
        const MultiArray* backing = nullptr;  // the caller's, when it gave one
        std::optional<FeatureValue>* value = nullptr;  // the result's own slot, written in place
        bool produced = false;  // by this prediction: a reused slot may still hold the last one's
    };
    // A declared output as the model reads it once from its description.
    struct OutputSlot {
        std::string_view name;
        const FeatureDescription* description;
        std::span<const std::int64_t> fixedShape;  // when known before running, a backing must have it
        bool hasFixedShape;
    };

    // Pairs the backings with the declared outputs, whose values go straight
    // into `values` (one per slot); a backing for no output, or of the wrong
    // fixed shape, throws MLError(invalidOutputBacking).
    PredictionContext(std::span<const OutputSlot> slots, std::span<std::optional<FeatureValue>> values,
                      const PredictionOptions& options);

    // The caller's backing of `output` when it has this type; null when a new
    // array is needed.
    static const MultiArray* reusableBacking(const Output& output, std::span<const std::int64_t> shape,
                                             MultiArrayDataType dataType);
    // The declared output `name`; MLError(predictionFailed) for another name.
    Output& declared(std::string_view name);

    ~PredictionContext();

    // Models have a handful of outputs: they live in this room, made only as many as the model
    // declares, so a prediction allocates no list.
    static constexpr std::size_t kInlineOutputs = 8;
    alignas(Output) std::byte inlineOutputs_[kInlineOutputs * sizeof(Output)];
    std::vector<Output> extraOutputs_;
    std::span<Output> outputs_;
};

// A loaded model. Predictions may run from several threads at once on one
// model: the model itself keeps no state between them (a stateful model keeps
// its state in a ModelState the caller holds).
//
// prediction() checks the input against the description (every required input
// present, of its type, multi-arrays of the declared element type and an allowed
// shape), runs the implementation, and checks that every declared output was
// produced.
class Model {
public:
    Model(ModelDescription description, ModelConfiguration configuration);
    virtual ~Model() = default;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    const ModelDescription& modelDescription() const { return description_; }
    const ModelConfiguration& configuration() const { return configuration_; }

    std::shared_ptr<FeatureProvider> prediction(const FeatureProvider& input,
                                                const PredictionOptions& options = {}) const;
    std::shared_ptr<FeatureProvider> prediction(const FeatureProvider& input, ModelState& state,
                                                const PredictionOptions& options = {}) const;
    // The same, taking over from `reuse` what the caller's previous prediction of this model made.
    std::shared_ptr<FeatureProvider> prediction(const FeatureProvider& input, const PredictionOptions& options,
                                                PredictionReuse& reuse) const;

    // A fresh state for one stream; MLError(stateUnavailable) when the model
    // declares no state. A state serves the model that made it and the other functions of
    // its bundle that declare the same states.
    std::shared_ptr<ModelState> makeState() const;

    // For backends: marks the models opened from one bundle (the same object for each of its
    // functions), so that they share their states. Set before the model is handed out.
    void setBundleIdentity(std::shared_ptr<const void> bundle) { bundle_ = std::move(bundle); }
    bool hasBundleIdentity() const { return bundle_ != nullptr; }

protected:
    // The zero-filled buffer of one declared state; contiguous unless an implementation lays
    // its buffers out otherwise.
    virtual MultiArray makeStateBuffer(std::string_view name, const MultiArrayConstraint& constraint) const;

    // Computes the outputs. `state` is null for a prediction without a state.
    virtual void evaluate(const FeatureProvider& input, ModelState* state, PredictionContext& output) const = 0;

private:
    void checkInput(const FeatureProvider& input) const;
    // True when `state` comes from another function of this model's bundle and holds a buffer
    // of the declared shape and type for every state this model declares, and nothing else.
    bool fitsState(const ModelState& state) const;
    std::shared_ptr<FeatureProvider> run(const FeatureProvider& input, ModelState* state,
                                         const PredictionOptions& options, PredictionReuse* reuse) const;

    ModelDescription description_;
    ModelConfiguration configuration_;
    // The description read once into lists in name order, so that a prediction walks them
    // instead of the maps.
    struct InputSlot {
        std::string_view name;
        const FeatureDescription* description;
    };
    std::vector<InputSlot> inputSlots_;
    std::vector<PredictionContext::OutputSlot> outputSlots_;
    std::shared_ptr<const void> bundle_;
    // The output names, shared with the results, which may outlive the model.
    std::shared_ptr<const std::vector<std::string>> outputNames_;
};

}  // namespace platform::ml
