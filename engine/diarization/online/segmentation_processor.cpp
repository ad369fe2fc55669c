/*
 * Turns one chunk of audio into per-frame activity for three speakers. The audio is fitted to the
 * chunk size and run through the model, whose "segments" output is checked for shape before its
 * scores are copied into a flat list. Each frame's best-scoring class then selects a row of a
 * fixed table that says which speakers are active. The result holds these marks as nested lists
 * together with the model's output provider.
 */
#include "engine/diarization/online/segmentation_processor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "engine/foundation/core/diarizer_error.h"
#include "engine/foundation/ml/zero_copy_diarizer_feature_provider.h"
#include "platform/ml/multi_array.h"

namespace coravox {

namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

constexpr const char* kSegmentsOutputName = "segments";

// The checked extent of "segments": frames and classes of batch 0.
struct SegmentsLayout {
    std::int64_t frames = 0;
    std::int64_t classes = 0;
};

// The rank is checked first because the later checks index shape[0] and shape[2]. Zero frames are
// accepted, and so is more than one batch, of which only the first is read. The class limit keeps
// every later lookup inside the seven-row table.
SegmentsLayout checkedSegmentsLayout(const MultiArray& segments) {
    const MultiArray::Shape& shape = segments.shape();
    const auto refuse = [&](const std::string& why) {
        return DiarizerError::processingFailed("Segmentation output of shape " + platform::ml::describeShape(shape) +
                                               " " + why);
    };
    if (shape.size() < 3) throw refuse("has fewer than three dimensions");
    if (shape[0] < 1) throw refuse("holds no batch");
    if (shape[2] < 1 || shape[2] > SegmentationProcessor::classCount)
        throw refuse("does not hold one to seven classes");
    // Trailing dimensions of 1 add no values, so {1, 589, 7, 1} is accepted and read like {1, 589,
    // 7}.
    for (std::size_t axis = 3; axis < shape.size(); ++axis) {
        if (shape[axis] != 1) throw refuse("has a dimension past the third other than 1");
    }
    return {shape[1], shape[2]};
}

// Batch 0's scores, frame-major, read through the array's strides.
std::vector<float> readSegmentScores(const MultiArray& segments, const SegmentsLayout& layout) {
    std::vector<float> scores(static_cast<std::size_t>(layout.frames * layout.classes));
    if (scores.empty()) return scores;
    if (segments.dataType() == MultiArrayDataType::float32) {
        const float* base = segments.dataAs<float>();
        // Strides count elements, not bytes, as they offset a float pointer. With a frame stride
        // of 16 and a class stride of 1, frame 2 class 3 is read at 35 and, with seven classes,
        // stored at 2 * 7 + 3 = 17.
        const std::int64_t frameStride = segments.strides()[1];
        const std::int64_t classStride = segments.strides()[2];
        for (std::int64_t f = 0; f < layout.frames; ++f) {
            for (std::int64_t c = 0; c < layout.classes; ++c) {
                scores[static_cast<std::size_t>(f * layout.classes + c)] = base[f * frameStride + c * classStride];
            }
        }
        return scores;
    }
    // Other element types are read one by one and converted to float. The batch index and any
    // trailing indices stay 0.
    MultiArray::Shape index(segments.shape().size(), 0);
    for (std::int64_t f = 0; f < layout.frames; ++f) {
        index[1] = f;
        for (std::int64_t c = 0; c < layout.classes; ++c) {
            index[2] = c;
            scores[static_cast<std::size_t>(f * layout.classes + c)] = static_cast<float>(segments.value(index));
        }
    }
    return scores;
}

// The first class with the highest score; a NaN never wins.
std::size_t bestPowersetClass(const float* frameScores, std::int64_t classes) {
    // If no score beats negative infinity, as when all are NaN, class 0 remains, which the table
    // maps to no speaker. The strict comparison keeps the earlier class on a tie: 0.1, 0.8, 0.8
    // gives class 1.
    std::size_t best = 0;
    float bestScore = -std::numeric_limits<float>::infinity();
    for (std::int64_t c = 0; c < classes; ++c) {
        if (frameScores[c] > bestScore) {
            bestScore = frameScores[c];
            best = static_cast<std::size_t>(c);
        }
    }
    return best;
}

}  // namespace

SegmentationProcessor::SegmentationProcessor() : SegmentationProcessor(std::make_shared<ANEMemoryOptimizer>()) {}

SegmentationProcessor::SegmentationProcessor(std::shared_ptr<ANEMemoryOptimizer> optimizer)
    : logger("Segmentation"), memoryOptimizer(std::move(optimizer)) {
    // A null optimizer is replaced here so that getSegments can dereference the member without a
    // check.
    if (!memoryOptimizer) memoryOptimizer = std::make_shared<ANEMemoryOptimizer>();
}

const std::array<std::array<bool, SegmentationProcessor::speakerCount>, SegmentationProcessor::classCount>&
SegmentationProcessor::powersetTable() {
    // The row number is the class index in the model's output, so the order must not change: class
    // 4 means speakers 0 and 1 together. No row has all three speakers active.
    static constexpr std::array<std::array<bool, speakerCount>, classCount> table{{
        {false, false, false},
        {true, false, false},
        {false, true, false},
        {false, false, true},
        {true, true, false},
        {true, false, true},
        {false, true, true},
    }};
    return table;
}

SegmentationResult SegmentationProcessor::getSegments(std::span<const float> audioChunk,
                                                      const platform::ml::Model& segmentationModel,
                                                      std::int64_t chunkSize) const {
    // Must come before the cast to an unsigned size below, where a negative value would turn into
    // a huge one.
    if (chunkSize < 1) {
        throw DiarizerError::processingFailed("Segmentation chunk size " + std::to_string(chunkSize) +
                                              " is not positive");
    }
    MultiArray audio = memoryOptimizer->createAlignedArray({1, 1, chunkSize}, MultiArrayDataType::float32);
    // Audio beyond the chunk is left out: 200000 samples with a chunk size of 160000 pass on only
    // the first 160000.
    const std::size_t copied = std::min(audioChunk.size(), static_cast<std::size_t>(chunkSize));
    memoryOptimizer->optimizedCopy(audioChunk.first(copied), audio, 0, true);

    const ZeroCopyDiarizerFeatureProvider input(platform::ml::FeatureMap{{"audio", platform::ml::FeatureValue(audio)}});
    const platform::ml::PredictionOptions options;
    prefetchToNeuralEngine(audio);
    std::shared_ptr<platform::ml::FeatureProvider> output = segmentationModel.prediction(input, options);

    // A null provider and a provider without this output end in the same error.
    const std::optional<MultiArray> segments = output ? output->multiArrayValue(kSegmentsOutputName) : std::nullopt;
    if (!segments) throw DiarizerError::processingFailed("Missing segments output from segmentation model");
    const SegmentsLayout layout = checkedSegmentsLayout(*segments);
    const std::vector<float> scores = readSegmentScores(*segments, layout);

    const auto& table = powersetTable();
    const auto frames = static_cast<std::size_t>(layout.frames);
    std::vector<std::vector<float>> activity(frames, std::vector<float>(speakerCount, 0.0f));
    std::optional<MultiArray> aligned;
    try {
        aligned = memoryOptimizer->createAlignedArray({1, layout.frames, speakerCount}, MultiArrayDataType::float32);
    } catch (const DiarizerError&) {
        // Without the aligned array the same conversion runs on the lists alone.
    }
    // Aligned rows are padded: frame f starts f × its stride in.
    float* marks = aligned ? aligned->dataAs<float>() : nullptr;
    // Without the aligned array marks is null and this stride goes unused, as the marks then go
    // straight into the lists.
    const auto rowStride = static_cast<std::size_t>(aligned ? aligned->strides()[1] : speakerCount);
    for (std::size_t f = 0; f < frames; ++f) {
        const auto& speakers =
            table[bestPowersetClass(scores.data() + f * static_cast<std::size_t>(layout.classes), layout.classes)];
        for (std::size_t s = 0; s < static_cast<std::size_t>(speakerCount); ++s) {
            if (!speakers[s]) continue;
            if (marks) {
                // Only ones are ever written, so inactive speakers rely on the array starting out
                // as zeros.
                marks[f * rowStride + s] = 1.0f;
            } else {
                activity[f][s] = 1.0f;
            }
        }
    }
    if (marks) {
        for (std::size_t f = 0; f < frames; ++f) {
            // Copies three values per row and leaves the row's padding behind, so both routes
            // yield lists of the same form.
            std::copy_n(marks + f * rowStride, speakerCount, activity[f].begin());
        }
    }

    SegmentationResult result;
    // The outer list gets a single entry, because one call handles one chunk.
    result.segments.push_back(std::move(activity));
    result.featureProvider = std::move(output);
    return result;
}

SegmentationResult SegmentationProcessor::getSegments(std::span<const float> audioChunk,
                                                      const std::shared_ptr<platform::ml::Model>& segmentationModel,
                                                      std::int64_t chunkSize) const {
    // A null model is refused here, before the forwarded call dereferences the pointer.
    if (!segmentationModel) throw DiarizerError::notInitialized();
    return getSegments(audioChunk, *segmentationModel, chunkSize);
}

}  // namespace coravox
