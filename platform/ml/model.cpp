#include "platform/ml/model.h"

#include <algorithm>
#include <cstring>

#include "platform/ml/ml_error.h"

namespace platform::ml {

namespace {

void copyElements(const MultiArray& source, MultiArray& destination) {
    if (source.dataType() == destination.dataType() && source.strides() == destination.strides() &&
        source.isContiguous()) {
        std::memcpy(destination.dataPointer(), source.dataPointer(), source.bytes().size());
        return;
    }
    for (std::size_t i = 0; i < source.count(); ++i) destination.setValue(i, source.value(i));
}

MultiArray keep(std::optional<FeatureValue>& slot, MultiArray array) {
    slot.emplace(array);
    return array;
}

// The outputs of one prediction, sorted by name.
class PredictionResult final : public FeatureProvider {
public:
    struct Entry {
        std::string name;
        FeatureValue value;
    };

    explicit PredictionResult(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    std::set<std::string> featureNames() const override {
        std::set<std::string> names;
        for (const Entry& entry : entries_) names.insert(names.end(), entry.name);
        return names;
    }
    std::optional<FeatureValue> featureValue(std::string_view name) const override {
        if (const FeatureValue* value = heldFeatureValue(name)) return *value;
        return std::nullopt;
    }
    const FeatureValue* heldFeatureValue(std::string_view name) const override {
        auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                                   [](const Entry& entry, std::string_view key) { return entry.name < key; });
        return it != entries_.end() && it->name == name ? &it->value : nullptr;
    }

private:
    std::vector<Entry> entries_;
};

}  // namespace

std::set<std::string> ModelState::stateNames() const {
    std::set<std::string> names;
    for (const auto& [name, buffer] : buffers_) names.insert(name);
    return names;
}

MultiArray ModelState::multiArray(std::string_view stateName) const {
    auto it = buffers_.find(stateName);
    if (it == buffers_.end()) {
        throw MLError(MLError::Kind::stateUnavailable, "the model has no state \"" + std::string(stateName) + "\"");
    }
    return it->second;
}

PredictionContext::PredictionContext(const ModelDescription& description, const PredictionOptions& options) {
    const FeatureDescriptions& descriptions = description.outputDescriptionsByName;
    outputs_.reserve(descriptions.size());
    for (const auto& [name, output] : descriptions) outputs_.push_back(Output{&name, &output, nullptr, std::nullopt});
    // Both lists are sorted by name: one walk pairs them.
    auto output = outputs_.begin();
    for (const auto& [name, backing] : options.outputBackings) {
        while (output != outputs_.end() && *output->name < name) ++output;
        if (output == outputs_.end() || *output->name != name) {
            throw MLError(MLError::Kind::invalidOutputBacking,
                          "an output backing for \"" + name + "\", which is not an output of the model");
        }
        // A fixed output shape is known before running: refuse a misfit early.
        const auto& constraint = output->description->multiArrayConstraint;
        if (constraint && constraint->hasFixedShape() &&
            constraint->shapeConstraint.type == ShapeConstraintType::unspecified && backing.shape() != constraint->shape) {
            throw MLError(MLError::Kind::invalidOutputBacking,
                          "the output backing of \"" + name + "\" has shape " + describeShape(backing.shape()) +
                              ", the output has " + describeShape(constraint->shape));
        }
        output->backing = &backing;
    }
}

PredictionContext::Output& PredictionContext::declared(std::string_view name) {
    auto it = std::lower_bound(outputs_.begin(), outputs_.end(), name,
                               [](const Output& output, std::string_view key) { return *output.name < key; });
    if (it == outputs_.end() || *it->name != name) {
        throw MLError(MLError::Kind::predictionFailed,
                      "the model produced \"" + std::string(name) + "\", which it does not declare as an output");
    }
    return *it;
}

const MultiArray* PredictionContext::reusableBacking(const Output& output, std::span<const std::int64_t> shape,
                                                     MultiArrayDataType dataType) {
    const MultiArray* backing = output.backing;
    if (!backing) return nullptr;
    if (!std::ranges::equal(backing->shape(), shape)) {
        throw MLError(MLError::Kind::invalidOutputBacking,
                      "the output backing of \"" + *output.name + "\" has shape " + describeShape(backing->shape()) +
                          ", the output has " + describeShape(MultiArray::Shape(shape.begin(), shape.end())));
    }
    return backing->dataType() == dataType ? backing : nullptr;
}

MultiArray PredictionContext::makeOutput(std::string_view name, MultiArray::Shape shape, MultiArrayDataType dataType) {
    Output& output = declared(name);
    if (const MultiArray* backing = reusableBacking(output, shape, dataType)) return keep(output.value, *backing);
    return keep(output.value, MultiArray(std::move(shape), dataType));
}

MultiArray PredictionContext::makeOutput(std::string_view name, std::initializer_list<std::int64_t> shape,
                                         MultiArrayDataType dataType) {
    Output& output = declared(name);
    const std::span<const std::int64_t> dimensions(shape.begin(), shape.size());
    if (const MultiArray* backing = reusableBacking(output, dimensions, dataType)) return keep(output.value, *backing);
    return keep(output.value, MultiArray(MultiArray::Shape(shape), dataType));
}

void PredictionContext::setOutput(std::string_view name, FeatureValue value) { declared(name).value = std::move(value); }

Model::Model(ModelDescription description, ModelConfiguration configuration)
    : description_(std::move(description)), configuration_(configuration) {}

void Model::checkInput(const FeatureProvider& input) const {
    for (const auto& [name, description] : description_.inputDescriptionsByName) {
        std::optional<FeatureValue> made;
        const FeatureValue* value = input.findFeatureValue(name, made);
        if (!value) {
            if (description.isOptional) continue;
            throw MLError(MLError::Kind::invalidInput, "the required input \"" + name + "\" is missing");
        }
        if (value->type() != description.type) {
            throw MLError(MLError::Kind::invalidInput, "the input \"" + name + "\" is a " +
                                                           std::string(featureTypeName(value->type())) +
                                                           ", the model expects a " +
                                                           std::string(featureTypeName(description.type)));
        }
        const MultiArray* array = value->multiArrayPointer();
        if (description.multiArrayConstraint && array && !description.multiArrayConstraint->allows(array->shape())) {
            throw MLError(MLError::Kind::invalidInput, "the input \"" + name + "\" has shape " +
                                                           describeShape(array->shape()) +
                                                           ", which the model does not accept");
        }
    }
}

std::shared_ptr<FeatureProvider> Model::run(const FeatureProvider& input, ModelState* state,
                                            const PredictionOptions& options) const {
    checkInput(input);
    PredictionContext context(description_, options);
    evaluate(input, state, context);

    std::vector<PredictionResult::Entry> entries;
    entries.reserve(context.outputs_.size());
    for (auto& output : context.outputs_) {
        const std::string& name = *output.name;
        if (!output.value) {
            if (output.description->isOptional) continue;
            throw MLError(MLError::Kind::predictionFailed, "the model produced no value for \"" + name + "\"");
        }
        // An output computed elsewhere still lands in the caller's backing.
        if (output.backing) {
            const MultiArray* produced = output.value->multiArrayPointer();
            if (!produced) {
                throw MLError(MLError::Kind::invalidOutputBacking,
                              "the output \"" + name + "\" is not a multi-array but has a backing");
            }
            if (!produced->isSameArray(*output.backing)) {
                if (produced->shape() != output.backing->shape()) {
                    throw MLError(MLError::Kind::invalidOutputBacking,
                                  "the output backing of \"" + name + "\" has shape " +
                                      describeShape(output.backing->shape()) + ", the output has " +
                                      describeShape(produced->shape()));
                }
                MultiArray backing = *output.backing;
                copyElements(*produced, backing);
                output.value.emplace(backing);
            }
        }
        entries.push_back(PredictionResult::Entry{name, std::move(*output.value)});
    }
    return std::make_shared<PredictionResult>(std::move(entries));
}

std::shared_ptr<FeatureProvider> Model::prediction(const FeatureProvider& input, const PredictionOptions& options) const {
    return run(input, nullptr, options);
}

std::shared_ptr<FeatureProvider> Model::prediction(const FeatureProvider& input, ModelState& state,
                                                   const PredictionOptions& options) const {
    if (state.owner_ != this) {
        throw MLError(MLError::Kind::stateUnavailable, "the state was made by another model");
    }
    std::lock_guard lock(state.predictionMutex_);
    return run(input, &state, options);
}

std::shared_ptr<ModelState> Model::makeState() const {
    if (description_.stateDescriptionsByName.empty()) {
        throw MLError(MLError::Kind::stateUnavailable, "the model declares no state");
    }
    std::map<std::string, MultiArray, std::less<>> buffers;
    for (const auto& [name, description] : description_.stateDescriptionsByName) {
        const MultiArrayConstraint constraint = description.stateConstraint.value_or(MultiArrayConstraint{});
        buffers.emplace(name, MultiArray(constraint.shape, constraint.dataType));
    }
    return std::shared_ptr<ModelState>(new ModelState(this, std::move(buffers)));
}

}  // namespace platform::ml
