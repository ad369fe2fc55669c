#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/diarization-streaming/lseend_error.h"
#include "engine/diarization-streaming/lseend_metadata.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/hub/models/model_names.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// The six recurrent state arrays of one LS-EEND stream, float32, aligned with rows padded to
// 16. A copy of the value shares the arrays; copy() makes new ones.
struct LSEENDState {
    platform::ml::MultiArray encRetKv;      // [encNLayers, 1, nHeads, headDim, headDim]
    platform::ml::MultiArray encRetScale;   // [encNLayers, 1]
    platform::ml::MultiArray encConvCache;  // [encNLayers, 1, convKernelSize, nUnits]
    platform::ml::MultiArray cnnWindow;     // [1, nUnits, 2 × convDelay]
    platform::ml::MultiArray decRetKv;      // [decNLayers, maxNspks, nHeads, headDim, headDim]
    platform::ml::MultiArray decRetScale;   // [decNLayers, 1]

    // Zero-filled arrays of the record's shapes; the allocator's error passes through, and a
    // record with nHeads ≤ 0 (no head size) or a negative size is
    // LSEENDError::initializationFailed.
    explicit LSEENDState(const LSEENDMetadata& metadata);
    LSEENDState(platform::ml::MultiArray encRetKv, platform::ml::MultiArray encRetScale,
                platform::ml::MultiArray encConvCache, platform::ml::MultiArray cnnWindow,
                platform::ml::MultiArray decRetKv, platform::ml::MultiArray decRetScale);

    // Zero into every element of every array (the whole storage), in field order.
    void reset();
    // New aligned arrays of the same shapes and types holding this state's values; shares
    // nothing with this state.
    LSEENDState copy() const;
    // This state's values into `other`'s arrays (stride-aware), which keep their identity.
    void copy(LSEENDState& other) const;

    void setEncRetKv(platform::ml::MultiArray array) { encRetKv = std::move(array); }
    void setEncRetScale(platform::ml::MultiArray array) { encRetScale = std::move(array); }
    void setEncConvCache(platform::ml::MultiArray array) { encConvCache = std::move(array); }
    void setCnnWindow(platform::ml::MultiArray array) { cnnWindow = std::move(array); }
    void setDecRetKv(platform::ml::MultiArray array) { decRetKv = std::move(array); }
    void setDecRetScale(platform::ml::MultiArray array) { decRetScale = std::move(array); }
};

// The feature provider of one LS-EEND session: the chunk's inputs, the recurrent state and the
// output, with the model's outputs bound to its own arrays so that a prediction writes the new
// state over the old one in place. No lock of its own: its owner serialises writers, and no
// chunk is loaded while a prediction on it runs.
class LSEENDInput : public platform::ml::FeatureProvider {
public:
    // Without a state a fresh zero state is made; a given state's arrays are used as they are.
    explicit LSEENDInput(const LSEENDMetadata& metadata, std::optional<LSEENDState> state = std::nullopt);

    const LSEENDState& state() const { return state_; }
    // Replaces the six arrays and binds the outputs to them.
    void setState(LSEENDState state);
    // Changes the state in place; the outputs are bound again when `change` returns normally.
    template <class Change>
    void modifyState(Change&& change) {
        change(state_);
        bindOutputs();
    }

    std::int64_t warmupFrames() const { return warmupFrames_; }
    // A count at or above chunkSize makes the next result empty. A negative count would address
    // rows before the output: LSEENDError::invalidInputSize, the count unchanged.
    void setWarmupFrames(std::int64_t frames);

    const platform::ml::MultiArray& melFeatures() const { return melFeatures_; }  // [1, melFrames, nMels]
    const platform::ml::MultiArray& decoderMask() const { return decoderMask_; }  // [chunkSize]
    const platform::ml::MultiArray& outputProbs() const { return outputProbs_; }  // [1, chunkSize, maxSpeakers]
    const platform::ml::PredictionOptions& predictionOptions() const { return predictionOptions_; }

    // Rebinds "probs" to another array of the output's shape, for a runtime that hands back its
    // own layout; predict() checks its strides.
    void setOutputProbs(platform::ml::MultiArray array);

    // Copies one chunk in: the mask, then the mel features, then the warm-up count (the mask's
    // zeros when none is given). A buffer whose size differs from its array is
    // LSEENDError::invalidInputSize("Input size mismatch: new=<n> expected=<m>"); a mel size
    // error leaves the mask already copied. A negative count is refused before anything is
    // copied.
    void loadInputs(std::span<const float> melFeatures, std::span<const float> decoderMask,
                    std::optional<std::int64_t> warmupFrames = std::nullopt);

    void resetState() { state_.reset(); }

    std::set<std::string> featureNames() const override;
    // The matching array itself (no copy of its elements); none for another name.
    std::optional<platform::ml::FeatureValue> featureValue(std::string_view name) const override;

private:
    void bindOutputs();

    LSEENDState state_;
    platform::ml::MultiArray melFeatures_;
    platform::ml::MultiArray decoderMask_;
    platform::ml::MultiArray outputProbs_;
    platform::ml::PredictionOptions predictionOptions_;
    std::int64_t warmupFrames_ = 0;
};

// A loaded LS-EEND model and its configuration record; predictions are serialised by its lock.
class LSEENDModel {
public:
    // Opens the compiled model with the given compute units and reads its record; the
    // platform's and the reader's errors pass through. A record with nHeads ≤ 0 or a negative
    // size is LSEENDError::initializationFailed.
    LSEENDModel(const std::filesystem::path& modelURL, platform::ml::ComputeUnits computeUnits);
    virtual ~LSEENDModel() = default;
    LSEENDModel(const LSEENDModel&) = delete;
    LSEENDModel& operator=(const LSEENDModel&) = delete;

    const LSEENDMetadata& metadata() const { return metadata_; }
    const platform::ml::Model& model() const { return *model_; }

    // One step: (chunkSize − warmupFrames) × maxSpeakers activities, frame-major, or nothing
    // when no frame or no speaker is left. The platform's prediction error passes through;
    // an output whose innermost stride is not 1 is LSEENDError::inferenceFailed; an input made
    // for a larger geometry than its output holds is LSEENDError::invalidInputSize.
    virtual std::vector<float> predict(LSEENDInput& from);

    // The compiled model of a variant and step from the cache (the models directory without
    // `cacheDirectory`), downloaded from the hub when missing, then opened.
    static std::unique_ptr<LSEENDModel> loadFromHuggingFace(
        ModelNames::LSEEND::Variant variant = ModelNames::LSEEND::defaultVariant,
        ModelNames::LSEEND::StepSize stepSize = ModelNames::LSEEND::defaultStep,
        const std::optional<std::filesystem::path>& cacheDirectory = std::nullopt,
        platform::ml::ComputeUnits computeUnits = platform::ml::ComputeUnits::cpuOnly,
        const ProgressHandler& progressHandler = {}, const ModelHub::TransferContext& context = {});

    // Category "LS-EEND Model".
    static const AppLogger& logger();

private:
    std::shared_ptr<platform::ml::Model> model_;
    LSEENDMetadata metadata_;
    std::mutex lock_;
    // The previous step's result object, taken over under the lock so a step allocates only its
    // result list.
    platform::ml::PredictionReuse reuse_;
};

}  // namespace coravox
