#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// Stand-ins of the two FSMN voice-activity networks with the real tensor names and shapes:
//   - the preprocessor takes "waveform" [1, n] float32 (flexible n) and gives "features"
//     [1, T, 400] (T = frameCount(n), n / 160 unless scripted) of the chosen type, each frame
//     optionally followed by `padding` elements of −7 that only a stride-blind reader sees.
//     Frame t of the waveform w (as received, so already scaled) carries: value 0 = w[160 t], the
//     frame's first sample; value 1 = the frame's RMS over the 160 samples from 160 t divided by
//     32768, its level relative to full scale; value 2 = t; value 399 = 1, marking a real frame;
//     every other value 0.25. Samples past the waveform's end count as 0.
//   - the scorer takes "feats" [1, B, 400] float32 for the buckets B of 512, 1024, 2048 and 3072
//     and gives "scores" [1, B, C] (C ≥ 2 classes) of the chosen type: class 0 of frame t is the
//     script's silence score of feats row t, each other class (1 − silence) / (C − 1); each row is
//     optionally followed by `padding` elements of 0, which a reader ignoring the strides takes
//     for speech.
// With rampAudio(n) as the recording, value 0 of every frame is its absolute frame index (up to
// 2048 exactly in float16), so a script can say per absolute frame whether it is speech.
// Serve each model() to a loader with a SyntheticModelRegistry factory.
namespace coravox::fsmntest {

inline constexpr std::int64_t kFsmnFeatureDim = 400;
inline constexpr std::int64_t kFsmnFrameSamples = 160;

struct FsmnPreprocessorOptions {
    // Frames for a waveform of n samples; none: n / 160.
    std::function<std::int64_t(std::int64_t samples)> frameCount = {};
    platform::ml::MultiArrayDataType dataType = platform::ml::MultiArrayDataType::float32;
    std::int64_t padding = 0;
    bool declaresFeatures = true;  // false: the model gives "other" instead
    // When set, "features" is whatever this makes of the received waveform (malformed outputs).
    std::function<platform::ml::MultiArray(const std::vector<float>& waveform)> featuresOverride = {};
};

class FsmnScriptedPreprocessor {
public:
    explicit FsmnScriptedPreprocessor(FsmnPreprocessorOptions options = {});

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    // The waveforms received, in call order.
    std::vector<std::vector<float>> waveforms() const;

private:
    struct Record {
        mutable std::mutex mutex;
        std::vector<std::vector<float>> waveforms;
    };
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

// What the scorer got in one call.
struct FsmnScorerCall {
    std::int64_t bucket = 0;
    std::vector<float> feats;  // bucket × 400 values, frame major

    std::span<const float> frame(std::int64_t t) const {
        return std::span<const float>(feats).subspan(static_cast<std::size_t>(t * kFsmnFeatureDim),
                                                     static_cast<std::size_t>(kFsmnFeatureDim));
    }
};

// A frame's silence score from its 400 feature values.
using FsmnSilenceScript = std::function<float(std::span<const float> frame)>;

struct FsmnScorerOptions {
    FsmnSilenceScript silence = {};
    std::int64_t classes = 2;
    platform::ml::MultiArrayDataType dataType = platform::ml::MultiArrayDataType::float32;
    std::int64_t padding = 0;
    bool declaresScores = true;  // false: the model gives "other" instead
    // When set, "scores" is whatever this makes of the call (malformed outputs).
    std::function<platform::ml::MultiArray(const FsmnScorerCall& call)> scoresOverride = {};
};

class FsmnScriptedScorer {
public:
    explicit FsmnScriptedScorer(FsmnScorerOptions options);

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    std::vector<FsmnScorerCall> calls() const;

private:
    struct Record {
        mutable std::mutex mutex;
        std::vector<FsmnScorerCall> calls;
    };
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

// n samples whose sample i is floor(i / 160) / 32768: scaled by 32768 each frame's samples are
// its frame index.
std::vector<float> rampAudio(std::int64_t samples);
// Silence scores of absolute frames (value 0 of a frame of rampAudio), `beyond` past the table.
// Rows of the zero padding read as frame 0 and are never meant to be read.
FsmnSilenceScript silenceByFrame(std::vector<float> table, float beyond = 0.9f);
// 0.05 (speech) for a frame whose level (value 1) is above `level`, else 0.95.
FsmnSilenceScript silenceByLevel(float level);

}  // namespace coravox::fsmntest
