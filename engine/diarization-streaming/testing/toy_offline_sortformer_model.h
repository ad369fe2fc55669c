#pragma once

// A toy offline Sortformer network for the tests of the offline diarizer. What its tensors carry:
//   "mel" [1, 128, 3072] float32: log-mel values feature-major (band f of frame t at f × 3072 + t);
//   "mel_length" [1] int32: the valid mel frames;
//   "speaker_preds" [1, frames, 4] float32 (frames 384 unless set otherwise): row i holds
//     sortformertest::slotProbabilities of mel frame 8i (the same rule as the streaming toy) for
//     the ceil(mel_length / 8) valid rows, zeros after them. With `swapEverySecondRun` the
//     second, fourth … run reverses the slots (slot k reports slot 3 − k); with
//     `halveEachRun` run r scales every value by 0.5^r, so that overlapped frames show how they
//     were averaged. The predictions may come out under another name, type or row count.
// Every run is recorded (mel_length and the whole "mel" array) when a record is given.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/synthetic_model.h"

namespace coravox::offlinesortformertest {

struct ToyOfflineSortformerOptions {
    bool swapEverySecondRun = false;
    bool halveEachRun = false;
    // Rows of "speaker_preds"; fewer than 384 makes a short output.
    std::int64_t predsFrames = 384;
    // The name the predictions come out under; another than "speaker_preds" leaves it missing.
    std::string predsName = "speaker_preds";
    // The element type of the predictions; int32 makes them unreadable as floats.
    platform::ml::MultiArrayDataType predsType = platform::ml::MultiArrayDataType::float32;
};

// What the toy saw, run after run.
struct ToyOfflineSortformerRecord {
    struct Run {
        std::int32_t melLength = 0;
        std::vector<float> mel;  // 128 × 3072, feature-major
    };
    std::vector<Run> runs() const;

    void add(Run run);

private:
    mutable std::mutex mutex_;
    std::vector<Run> runs_;
};

inline constexpr std::int64_t kToyOfflineWindowMelFrames = 3072;
inline constexpr std::int64_t kToyOfflineMelBands = 128;

std::shared_ptr<testsupport::SyntheticModel> makeToyOfflineSortformerModel(
    const ToyOfflineSortformerOptions& options = {}, std::shared_ptr<ToyOfflineSortformerRecord> record = nullptr);

// The toy's predictions (without swapping or scaling) for one window's feature-major mel array:
// `frames` rows of 4 values.
std::vector<float> toyOfflinePredictions(const std::vector<float>& featureMajorMel, std::int64_t melLength,
                                         std::int64_t frames = 384);

}  // namespace coravox::offlinesortformertest
