#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/ml/model.h"
#include "tests/support/synthetic_model.h"

// A stand-in of the pyannote segmentation model with the real tensor names, shapes and types:
//   - input "audio", float32 [1, 1, 160000]: 10 s of 16 kHz mono audio, recorded per prediction
//     (so that a test can see zero-padding and which samples a chunk held);
//   - output "segments", float32 [1, 589, 7]: per frame, one score per powerset class (0 none,
//     1..3 speaker 0, 1, 2 alone, 4 = 0+1, 5 = 0+2, 6 = 1+2), as the test's script gives them
//     from the frame index and the audio received.
// The shape, the output name and the layout of "segments" can be changed to test how a reader
// copes with a model that breaks the contract.
namespace coravox::diarizationtest {

inline constexpr std::int64_t segmentationSamples = 160000;
inline constexpr std::int64_t segmentationFrames = 589;
inline constexpr std::int64_t segmentationClasses = 7;

// The powerset class of a set of local speakers (0, 1 or 2; at most two of them): {} → 0,
// {1} → 2, {1, 2} → 6. Throws std::invalid_argument for another set.
int powersetClass(std::initializer_list<int> speakers);

struct SyntheticSegmentationOptions {
    std::int64_t samples = segmentationSamples;
    std::int64_t frames = segmentationFrames;
    std::int64_t classes = segmentationClasses;
    std::string outputName = "segments";  // another name: "segments" is missing from the output
    // Hands out "segments" as a view whose frames lie two rows apart in a larger buffer (the gaps
    // hold large scores), so only a reader that follows the strides reads it right.
    bool stridedOutput = false;
};

class SyntheticSegmentationModel {
public:
    // The scores of one frame, from its index and the audio of the prediction (`classes` long).
    using Script = std::function<std::vector<float>(std::int64_t frame, std::span<const float> audio)>;
    // The best class of one frame.
    using BestClass = std::function<int(std::int64_t frame, std::span<const float> audio)>;

    explicit SyntheticSegmentationModel(Script script, SyntheticSegmentationOptions options = {});
    // One recording per stand-in; the model it hands out keeps its script and recording alive.
    SyntheticSegmentationModel(const SyntheticSegmentationModel&) = delete;
    SyntheticSegmentationModel& operator=(const SyntheticSegmentationModel&) = delete;
    // Scores 1 for the class `bestClass` picks and 0 for the others.
    static std::shared_ptr<SyntheticSegmentationModel> scoringBest(BestClass bestClass,
                                                                   SyntheticSegmentationOptions options = {});
    // One best class per frame from the table; frames past its end take class 0.
    static std::shared_ptr<SyntheticSegmentationModel> fromTable(std::vector<int> bestClassPerFrame,
                                                                 SyntheticSegmentationOptions options = {});

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    const SyntheticSegmentationOptions& options() const { return options_; }
    // The "audio" of every prediction so far, in order.
    std::vector<std::vector<float>> receivedAudio() const;
    std::size_t predictionCount() const;

private:
    struct Recording {
        std::mutex mutex;
        std::vector<std::vector<float>> received;
    };

    SyntheticSegmentationOptions options_;
    std::shared_ptr<Recording> recording_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

}  // namespace coravox::diarizationtest
