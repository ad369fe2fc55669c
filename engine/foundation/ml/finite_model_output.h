#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/ml/multi_array.h"

namespace coravox {

// A model output that holds NaN or an infinity where samples were to be made of it: played, a
// single such value is a full-scale click, so no audio is made at all.
class NonFiniteModelOutputError : public std::runtime_error {
public:
    NonFiniteModelOutputError(std::string model, std::string output, std::size_t index);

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
void requireFiniteOutput(std::string_view model, std::string_view output, std::span<const float> values);
// The same for every element of `array`, read through its strides.
void requireFiniteOutput(std::string_view model, std::string_view output, const platform::ml::MultiArray& array);

}  // namespace coravox
