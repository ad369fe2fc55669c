#pragma once

#include <cmath>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ml/multi_array.h"

namespace coravox {

// A model output that holds NaN or an infinity where samples were to be made of it: played, a
// single such value is a full-scale click, so no audio is made at all.
class NonFiniteModelOutputError : public std::runtime_error {
public:
    NonFiniteModelOutputError(std::string model, std::string output, std::size_t index)
        : std::runtime_error("The model " + model + " gave a value that is not a finite number in its output \"" +
                             output + "\" (element " + std::to_string(index) + "); no audio is made of it."),
          model_(std::move(model)),
          output_(std::move(output)),
          index_(index) {}

    const std::string& model() const { return model_; }
    const std::string& output() const { return output_; }
    // The first element that is not finite.
    std::size_t index() const { return index_; }

private:
    std::string model_;
    std::string output_;
    std::size_t index_;
};

// Throws NonFiniteModelOutputError when an element of `values` (the output `output` of the
// model `model`) is NaN or infinite.
inline void requireFiniteOutput(std::string_view model, std::string_view output, std::span<const float> values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) throw NonFiniteModelOutputError(std::string(model), std::string(output), i);
    }
}

// The same for every element of `array`, read through its strides.
inline void requireFiniteOutput(std::string_view model, std::string_view output,
                                const platform::ml::MultiArray& array) {
    const std::size_t count = array.count();
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(array.value(i))) throw NonFiniteModelOutputError(std::string(model), std::string(output), i);
    }
}

}  // namespace coravox
