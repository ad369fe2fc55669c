#include "platform/ml/model.h"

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

const MultiArray* PredictionContext::backingFor(std::string_view name) const {
    auto it = options_.outputBackings.find(name);
    return it == options_.outputBackings.end() ? nullptr : &it->second;
}

void PredictionContext::checkDeclared(std::string_view name) const {
    if (!description_.outputDescriptionsByName.contains(name)) {
        throw MLError(MLError::Kind::predictionFailed,
                      "the model produced \"" + std::string(name) + "\", which it does not declare as an output");
    }
}

MultiArray PredictionContext::makeOutput(std::string_view name, MultiArray::Shape shape, MultiArrayDataType dataType) {
    checkDeclared(name);
    if (const MultiArray* backing = backingFor(name)) {
        if (backing->shape() != shape) {
            throw MLError(MLError::Kind::invalidOutputBacking,
                          "the output backing of \"" + std::string(name) + "\" has shape " +
                              describeShape(backing->shape()) + ", the output has " + describeShape(shape));
        }
        if (backing->dataType() == dataType) {
            outputs_.insert_or_assign(std::string(name), FeatureValue(*backing));
            return *backing;
        }
    }
    MultiArray array(std::move(shape), dataType);
    outputs_.insert_or_assign(std::string(name), FeatureValue(array));
    return array;
}

void PredictionContext::setOutput(std::string_view name, FeatureValue value) {
    checkDeclared(name);
    outputs_.insert_or_assign(std::string(name), std::move(value));
}

Model::Model(ModelDescription description, ModelConfiguration configuration)
    : description_(std::move(description)), configuration_(configuration) {}

void Model::checkInput(const FeatureProvider& input) const {
    for (const auto& [name, description] : description_.inputDescriptionsByName) {
        auto value = input.featureValue(name);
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
        if (description.multiArrayConstraint) {
            const MultiArray array = *value->multiArrayValue();
            if (!description.multiArrayConstraint->allows(array.shape())) {
                throw MLError(MLError::Kind::invalidInput, "the input \"" + name + "\" has shape " +
                                                               describeShape(array.shape()) +
                                                               ", which the model does not accept");
            }
        }
    }
}

std::shared_ptr<FeatureProvider> Model::run(const FeatureProvider& input, ModelState* state,
                                            const PredictionOptions& options) const {
    checkInput(input);
    for (const auto& [name, backing] : options.outputBackings) {
        auto output = description_.outputDescriptionsByName.find(name);
        if (output == description_.outputDescriptionsByName.end()) {
            throw MLError(MLError::Kind::invalidOutputBacking,
                          "an output backing for \"" + name + "\", which is not an output of the model");
        }
        // A fixed output shape is known before running: refuse a misfit early.
        const auto& constraint = output->second.multiArrayConstraint;
        if (constraint && constraint->hasFixedShape() &&
            constraint->shapeConstraint.type == ShapeConstraintType::unspecified && backing.shape() != constraint->shape) {
            throw MLError(MLError::Kind::invalidOutputBacking,
                          "the output backing of \"" + name + "\" has shape " + describeShape(backing.shape()) +
                              ", the output has " + describeShape(constraint->shape));
        }
    }
    PredictionContext context(description_, options);
    evaluate(input, state, context);

    for (const auto& [name, description] : description_.outputDescriptionsByName) {
        auto it = context.outputs_.find(name);
        if (it == context.outputs_.end()) {
            if (description.isOptional) continue;
            throw MLError(MLError::Kind::predictionFailed, "the model produced no value for \"" + name + "\"");
        }
        // An output computed elsewhere still lands in the caller's backing.
        if (auto backingIt = options.outputBackings.find(name); backingIt != options.outputBackings.end()) {
            auto produced = it->second.multiArrayValue();
            if (!produced) {
                throw MLError(MLError::Kind::invalidOutputBacking,
                              "the output \"" + name + "\" is not a multi-array but has a backing");
            }
            MultiArray backing = backingIt->second;
            if (!produced->isSameArray(backing)) {
                if (produced->shape() != backing.shape()) {
                    throw MLError(MLError::Kind::invalidOutputBacking,
                                  "the output backing of \"" + name + "\" has shape " + describeShape(backing.shape()) +
                                      ", the output has " + describeShape(produced->shape()));
                }
                copyElements(*produced, backing);
                it->second = FeatureValue(backing);
            }
        }
    }
    return std::make_shared<DictionaryFeatureProvider>(std::move(context.outputs_));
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
