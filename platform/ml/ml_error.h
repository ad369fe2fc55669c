#pragma once

#include <stdexcept>
#include <string>

namespace platform::ml {

// The error of the model layer: arrays, feature values, loading and prediction.
class MLError : public std::runtime_error {
public:
    enum class Kind {
        invalidArray,          // a shape, stride, view or element access that cannot be
        modelNotFound,         // nothing at the location that was to be loaded or compiled
        unsupportedModel,      // no backend on this system can open or compile the bundle
        invalidInput,          // an input feature is missing or does not fit the description
        invalidOutputBacking,  // an output backing that does not fit its output
        predictionFailed,      // the model could not produce its outputs
        stateUnavailable,      // the model has no state, or the state belongs to another model
    };

    MLError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace platform::ml
