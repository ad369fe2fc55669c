#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/asr/decoding/tdt_decoder_state.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// A validated, strided read view over an encoder output of shape [1, H, T] or [1, T, H], float32.
// It keeps the array, so the memory it points into stays valid. The model layer's strides are
// never negative, so timeBaseOffset is always 0.
struct EncoderFrameView {
    std::int64_t hiddenSize = 0;
    std::int64_t count = 0;  // frames visible: min(valid length, time dimension)
    platform::ml::MultiArray array;
    std::int64_t timeAxis = 2;
    std::int64_t hiddenAxis = 1;
    std::int64_t timeStride = 0;
    std::int64_t hiddenStride = 0;
    std::int64_t timeBaseOffset = 0;
    const float* basePointer = nullptr;
    // Time-major copies of 32 frames at a time, made by copyFrame and loadFrameRow once
    // packTimeMajor asked for them: the block in use stays in cache, and each source cache line is
    // read once. A thread keeps the block of its last view for its next one.
    struct TimeMajorBlock {
        TimeMajorBlock(std::int64_t hiddenSize, std::int64_t rowStride);
        std::int64_t hiddenSize;
        std::int64_t rowStride;      // floats from one frame's row to the next
        std::int64_t first = -1;     // first frame held, -1 before the first copy
        platform::ml::MultiArray rows;  // float32 [32, rowStride]
        std::vector<platform::ml::MultiArray> rowArrays;  // each row as [1, hiddenSize, 1]
    };
    std::shared_ptr<TimeMajorBlock> timeMajorBlock;
    static constexpr std::int64_t kBlockFrames = 32;

    // Throws ASRError::processingFailed for a shape, batch, hidden size, frame count or type the
    // decoder cannot read.
    EncoderFrameView(const platform::ml::MultiArray& encoderOutput, std::int64_t validLength,
                     std::int64_t expectedHiddenSize);

    // Reads frames from then on through time-major blocks of 32 frames, so that a frame is one
    // contiguous run instead of a read across the whole output. An output that is already
    // time-major, or whose hidden axis is broadcast, is read as it is.
    void packTimeMajor();
    bool readsTimeMajorBlocks() const { return timeMajorBlock != nullptr; }

    // Copies frame `frameIndex` into `destination`, one value every `destinationStride` floats.
    // Views copied from one another share their block: one thread at a time reads through them.
    void copyFrame(std::int64_t frameIndex, float* destination, std::int64_t destinationStride) const;

    // With time-major blocks: the block's rows as float32 [1, hiddenSize, 1] arrays, one per frame
    // of a block in order, over the block's own memory (empty without blocks).
    std::span<const platform::ml::MultiArray> blockRowArrays() const;
    // With time-major blocks: brings frame `frameIndex` into the block and returns its row, so
    // that the frame is read in place; the checks and messages of copyFrame.
    std::int64_t loadFrameRow(std::int64_t frameIndex) const;

private:
    void checkFrame(std::int64_t frameIndex) const;
    // Fills the block with the frames from `first` on.
    void loadBlock(std::int64_t first) const;
};

// The joint network's input: "encoder_step" and "decoder_step" over two fixed arrays whose
// contents the decoding loop changes between evaluations; the arrays are never copied.
class ReusableJointInputProvider : public platform::ml::FeatureProvider {
public:
    ReusableJointInputProvider(platform::ml::MultiArray encoderStep, platform::ml::MultiArray decoderStep)
        : encoderStep(std::move(encoderStep)),
          decoderStep(std::move(decoderStep)),
          encoderStepValue_(this->encoderStep),
          decoderStepValue_(this->decoderStep) {}

    std::set<std::string> featureNames() const override;
    std::optional<platform::ml::FeatureValue> featureValue(std::string_view name) const override;
    const platform::ml::FeatureValue* heldFeatureValue(std::string_view name) const override;

    const platform::ml::MultiArray encoderStep;
    const platform::ml::MultiArray decoderStep;

private:
    const platform::ml::FeatureValue encoderStepValue_;
    const platform::ml::FeatureValue decoderStepValue_;
};

// One evaluation of the joint network.
struct JointDecision {
    std::int64_t tokenId = 0;
    float probability = 0;  // as the network gave it, unclamped
    std::int64_t durationIndex = 0;
    std::optional<std::vector<std::int64_t>> topKIds;
    std::optional<std::vector<float>> topKLogits;
};

// Runs the decoder and joint networks for one decoding call. Every prediction uses the one
// options object; each operation sets its own output backings right before predicting, so one
// instance serves one call at a time.
struct TdtModelInference {
    TdtModelInference() = default;
    explicit TdtModelInference(platform::ml::PredictionOptions options) : predictionOptions(std::move(options)) {}

    platform::ml::PredictionOptions predictionOptions;

    struct DecoderStep {
        std::shared_ptr<platform::ml::FeatureProvider> result;
        TdtDecoderState state;  // a copy of the input state (same arrays) with the new LSTM state
    };

    // Feeds `token` to the decoder network, which reads and writes the state's own LSTM arrays
    // (they are its "h_out"/"c_out" backings). Neither reads "decoder" nor touches lastToken or
    // predictorOutput. Prediction errors pass through unchanged.
    DecoderStep runDecoder(std::int64_t token, const TdtDecoderState& state, const platform::ml::Model& decoderModel,
                           platform::ml::MultiArray& targets, const platform::ml::MultiArray& targetLength);
    // runDecoder's prediction alone: the new state is `state` updated from the result
    // (TdtDecoderState::updateLstmState), which a caller that keeps the state applies in place.
    std::shared_ptr<platform::ml::FeatureProvider> predictDecoder(std::int64_t token, const TdtDecoderState& state,
                                                                  const platform::ml::Model& decoderModel,
                                                                  platform::ml::MultiArray& targets,
                                                                  const platform::ml::MultiArray& targetLength);

    // Copies a "decoder" output of shape [1, 640, 1] or [1, 1, 640] into a float32 [1, 640, 1]
    // destination (a new aligned one when `destination` is null) and returns the destination.
    static platform::ml::MultiArray prepareDecoderStep(const platform::ml::MultiArray& decoderOutput,
                                                       const platform::ml::MultiArray* destination);

    // Copies frame `frameIndex` into the encoder step through `destination`, runs the joint
    // network with the three one-element backings and reads its decision; the top-K outputs only
    // when `includeTopK`.
    JointDecision runJoint(const EncoderFrameView& frameView, std::int64_t frameIndex,
                           const platform::ml::MultiArray& decoderStep, const platform::ml::Model& jointModel,
                           const platform::ml::MultiArray& encoderStep, float* destination,
                           std::int64_t destinationStride, const ReusableJointInputProvider& jointInput,
                           const platform::ml::MultiArray& tokenIdBacking,
                           const platform::ml::MultiArray& probabilityBacking,
                           const platform::ml::MultiArray& durationBacking, bool includeTopK);
    // runJoint with the frame read in place from the view's time-major block: `rowInputs` hold
    // one joint input per block row, whose encoder step is that row (blockRowArrays, in order).
    // Saves the copy of every frame where the joint network takes a contiguous step.
    JointDecision runJointOnBlockRow(const EncoderFrameView& frameView, std::int64_t frameIndex,
                                     const platform::ml::MultiArray& decoderStep,
                                     const platform::ml::Model& jointModel,
                                     std::span<const ReusableJointInputProvider> rowInputs,
                                     const platform::ml::MultiArray& tokenIdBacking,
                                     const platform::ml::MultiArray& probabilityBacking,
                                     const platform::ml::MultiArray& durationBacking, bool includeTopK);

    // The named multi-array output; ASRError::processingFailed(message) when it is missing or is
    // no multi-array.
    static platform::ml::MultiArray requiredMultiArray(const platform::ml::FeatureProvider& result,
                                                       std::string_view name, std::string_view message);
    // All elements in storage order, none when the output is missing or no multi-array; an array
    // of another type throws "Expected Int32 for <name>, got <type code>" (Float32 likewise).
    static std::optional<std::vector<std::int64_t>> int32Values(const platform::ml::FeatureProvider& result,
                                                                std::string_view name);
    static std::optional<std::vector<float>> float32Values(const platform::ml::FeatureProvider& result,
                                                          std::string_view name);

private:
    // The other network's backings while they are not in use, so that switching between the
    // decoder's and the joint's sets swaps two maps instead of rebuilding one.
    std::map<std::string, platform::ml::MultiArray, std::less<>> spareBackings_;
    // Both networks' results are filled anew once the loop has let go of them.
    platform::ml::PredictionReuse reuse_;
    // The decoder network's input over the arrays of the last step, used again while they stay
    // the same (they do through a call); it never changes once made, so copies may share it.
    class DecoderInput;
    std::shared_ptr<const DecoderInput> decoderInput_;

    void setJointBackings(const platform::ml::MultiArray& tokenId, const platform::ml::MultiArray& probability,
                          const platform::ml::MultiArray& duration);
    // Runs the joint network on the input whose encoder step holds the frame and reads its decision.
    JointDecision predictJoint(const platform::ml::MultiArray& encoderStep, const platform::ml::MultiArray& decoderStep,
                               const platform::ml::Model& jointModel, const ReusableJointInputProvider& jointInput,
                               const platform::ml::MultiArray& tokenIdBacking,
                               const platform::ml::MultiArray& probabilityBacking,
                               const platform::ml::MultiArray& durationBacking, bool includeTopK);
    void setDecoderBackings(const TdtDecoderState& state);
};

}  // namespace coravox
