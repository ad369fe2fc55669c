#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// Stand-ins of the Vozudod encoder and of its eight bucket decoders, with the real tensor names.
// What each tensor carries:
//   - encoder inputs "tokens" int32 [1, 512] and "x_mask" float32 [1, 1, 512], recorded per run;
//   - encoder "m_p" [1, C, 512]: channel c, token t holds the script's mean (by default
//     vozudodToyMean(c, t), eighths that half precision keeps exactly);
//   - encoder "logs_p" [1, C, 512]: the script's log standard deviation (0 by default);
//   - encoder "logw" [1, 1, 512]: the script's log duration of each position (0 by default, one
//     frame per token at speed 1);
//   - decoder inputs "z_p" float32 [1, C, bucket] and "y_mask" float32 [1, 1, bucket], recorded
//     with the bucket of the model that ran;
//   - decoder "audio" [1, samples] (bucket × 256 unless told otherwise): sample i holds
//     level + gain × z_p[channel 0, frame i / 256].
// The encoder outputs come in float16, float32 or float64, contiguous or with spaced strides, and
// may be cut short to test the count checks.
namespace coravox::vozudodtest {

using platform::ml::MultiArrayDataType;

// 0.125 × ((c + 3t) mod 16) − 1.
float vozudodToyMean(std::int64_t channel, std::int64_t token);

struct VozudodToyEncoderOptions {
    std::int64_t channels = 192;
    std::function<float(std::int64_t token)> logw = nullptr;                           // null: 0
    std::function<float(std::int64_t channel, std::int64_t token)> mean = nullptr;     // null: vozudodToyMean
    std::function<float(std::int64_t channel, std::int64_t token)> logStd = nullptr;  // null: 0
    MultiArrayDataType outputType = MultiArrayDataType::float32;
    bool strided = false;              // every output handed back with spaced strides
    std::int64_t priorValues = -1;     // values of "m_p" and "logs_p"; negative: C × 512
    std::int64_t logwValues = 512;     // values of "logw"
    bool produceLogw = true;           // false: "logw" is not among the outputs
};

struct VozudodToyDecoderOptions {
    std::int64_t channels = 192;
    float level = 0.5f;
    float gain = 0.0f;
    std::int64_t audioSamples = -1;  // negative: bucket × 256
    MultiArrayDataType audioType = MultiArrayDataType::float32;
};

// What one decoder run was fed.
struct VozudodDecoderRun {
    std::int64_t bucket = 0;
    std::vector<float> z;      // C × bucket, channel-major
    std::vector<float> yMask;  // bucket values
};

// The encoder and the eight decoders, sharing one record of what they were fed.
class VozudodToyModels {
public:
    VozudodToyModels(VozudodToyEncoderOptions encoder = {}, VozudodToyDecoderOptions decoder = {});

    const std::shared_ptr<testsupport::SyntheticModel>& encoder() const { return encoder_; }
    // The decoder of a bucket of VozudodConstants::frameBuckets.
    std::shared_ptr<testsupport::SyntheticModel> decoder(std::int64_t bucket) const;

    // Serves the nine bundles of `modelFolder` (the variant's folder) from these models.
    void registerAt(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& modelFolder) const;

    // "tokens" and "x_mask" of every encoder run, in order.
    std::vector<std::vector<std::int32_t>> encoderTokens() const;
    std::vector<std::vector<float>> encoderMasks() const;
    std::vector<VozudodDecoderRun> decoderRuns() const;

private:
    struct Record;
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> encoder_;
    std::vector<std::shared_ptr<testsupport::SyntheticModel>> decoders_;  // in bucket order
};

}  // namespace coravox::vozudodtest
