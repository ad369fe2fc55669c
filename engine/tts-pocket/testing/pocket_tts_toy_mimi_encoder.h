#pragma once

// A stand-in for the Mimi audio encoder of voice cloning.
// - Input "audio": float32 [1, 1, 240000] (mono samples at 24 kHz).
// - Output "conditioning": [1, rows, dim] in float32 or float16 (contiguous, or strided with every
//   stride twice the contiguous one). Row t, value d holds
//   toyMimiConditioningValue(mean |audio| over samples [t × 1920, (t + 1) × 1920), t, d, dim),
//   that is the frame's mean magnitude + t + d / dim, so rows made from the zero fill hold t + d / dim.
// - Options drop the output (an output "features" of the same shape is made instead) or make it
//   two-dimensional [rows, dim].

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

namespace coravox::pockettest {

// What the toy encoder saw.
struct ToyMimiEncoderLog {
    std::mutex mutex;
    std::size_t predictions = 0;
    std::vector<float> lastAudio;  // the 240000 input samples
};

struct ToyMimiEncoderOptions {
    std::int64_t rows = 125;
    std::int64_t dim = 1024;
    platform::ml::MultiArrayDataType dataType = platform::ml::MultiArrayDataType::float32;
    bool strided = false;
    bool withoutConditioning = false;
    bool twoDimensional = false;
    std::shared_ptr<ToyMimiEncoderLog> log = nullptr;
};

// The value the encoder writes (before any half-precision rounding).
float toyMimiConditioningValue(float frameMeanMagnitude, std::int64_t row, std::int64_t value, std::int64_t dim);

// The rows the encoder makes from `audio` (240000 samples), flat, as float32 before rounding.
std::vector<float> toyMimiConditioning(const std::vector<float>& audio, std::int64_t rows, std::int64_t dim);

std::shared_ptr<testsupport::SyntheticModel> makeToyMimiEncoder(ToyMimiEncoderOptions options = {});

// A factory for SyntheticModelRegistry::add.
testsupport::SyntheticModelRegistry::Factory toyMimiEncoderFactory(ToyMimiEncoderOptions options = {});

}  // namespace coravox::pockettest
