/*
 * Scans a model's output in index order and throws at the first NaN or infinity, so the error
 * carries the lowest offending index and an empty output passes.
 */
#include "engine/foundation/ml/finite_model_output.h"

#include <cmath>
#include <utility>

namespace coravox {

// The base class is initialised before the members, so the message is built from both strings
// before they are moved from.
NonFiniteModelOutputError::NonFiniteModelOutputError(std::string model, std::string output, std::size_t index)
    : std::runtime_error("The model " + model + " gave a value that is not a finite number in its output \"" +
                         output + "\" (element " + std::to_string(index) + "); no audio is made of it."),
      model_(std::move(model)),
      output_(std::move(output)),
      index_(index) {}

void requireFiniteOutput(std::string_view model, std::string_view output, std::span<const float> values) {
    // The names are turned into owning strings only when throwing, so a finite output costs no
    // string allocation.
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) throw NonFiniteModelOutputError(std::string(model), std::string(output), i);
    }
}

void requireFiniteOutput(std::string_view model, std::string_view output, const platform::ml::MultiArray& array) {
    const std::size_t count = array.count();
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(array.value(i))) throw NonFiniteModelOutputError(std::string(model), std::string(output), i);
    }
}

}  // namespace coravox
