#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/synthetic_model.h"

// A segmentation stand-in of any window length whose class scores a test writes itself.
//   Input "audio", float32 [N, 1, windowSamples] (N 1 to 32): N windows of raw samples.
//   Output `outputName` ("segments" by default), float32 [M, frames, classes] with M = N, or
//   M = min(N, maxChunks), or [frames, classes] when `rankTwo` (one window): per window and
//   frame the scores the script gives for that window's samples. With `paddedRows` the array is
//   a view whose frame rows lie 5 values further apart than they are long (the gaps hold 1000),
//   so only a reader that follows the strides reads it right.
//   `rawShape` replaces it by zeros of any shape. `extraOutputs` adds a float64 scalar output per name (never a multi-array); with
//   `scalarOnly` the main output is such a scalar too.
// Every prediction's input windows are recorded, so a test can check what the model saw.
namespace coravox::offlinetest {

struct ScriptedSegmentationOptions {
    std::int64_t windowSamples = 100;
    std::int64_t frames = 4;
    std::int64_t classes = 7;
    std::string outputName = "segments";
    std::optional<std::int64_t> maxChunks;
    bool rankTwo = false;
    bool paddedRows = false;
    bool scalarOnly = false;
    std::vector<std::string> extraOutputs;
    // The main output is a zero array of this shape instead.
    std::optional<std::vector<std::int64_t>> rawShape;
    // The prediction with this index (0-based, the warm-up included) fails with
    // MLError(predictionFailed).
    std::optional<std::size_t> failingCall;
    // Called with the prediction's index before it computes anything.
    std::function<void(std::size_t call)> onPrediction;
};

class ScriptedOfflineSegmentation {
public:
    // The class scores of one frame of one window.
    using Script = std::function<std::vector<float>(std::span<const float> window, std::int64_t frame)>;

    static std::shared_ptr<ScriptedOfflineSegmentation> make(Script script, ScriptedSegmentationOptions options = {});

    // Scores of 0 for `best` and -10 for every other class.
    static std::vector<float> oneHot(std::int64_t best, std::int64_t classes);

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    // The windows of every prediction so far (warm-up included), in order.
    std::vector<std::vector<std::vector<float>>> inputs() const;
    std::vector<std::int64_t> batchSizes() const;

private:
    ScriptedOfflineSegmentation() = default;

    mutable std::mutex mutex_;
    std::vector<std::vector<std::vector<float>>> inputs_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

}  // namespace coravox::offlinetest
