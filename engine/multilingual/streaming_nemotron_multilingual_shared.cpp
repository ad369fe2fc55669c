/*
 * Puts a set of ready models into one streaming manager and gives that manager its own buffers and
 * state to write to. loadFromShared checks the set first, then takes over its config and model
 * pointers, resets the stream state, and calls makeStreamBuffersLocked to allocate output backings
 * and step buffers. The models may serve several managers at once, so whatever a prediction writes
 * is made here per manager. The order matters: state and buffers are sized from the config and
 * models assigned before them.
 */
#include <array>
#include <string>
#include <utility>

#include "engine/foundation/system/system_info.h"
#include "engine/multilingual/multilingual_loading_lines.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "platform/text/text.h"

namespace coravox {

using platform::ml::Model;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionOptions;

// Outputs listed here get no fixed backing in makeOutputBackedOptions, because the next prediction
// with the same options would overwrite an array still held as state.
const std::set<std::string, std::less<>>& StreamingNemotronMultilingualAsrManager::stateOutputNames() {
    static const std::set<std::string, std::less<>> names{"h_out",          "c_out",         "cache_channel_out",
                                                          "cache_time_out", "cache_len_out", "mel_cache_out"};
    return names;
}

// Only the start of the lowercased code counts: "EN-us" becomes "en-us" and matches "en", while
// "e" is too short to match and falls to "multilingual".
std::string StreamingNemotronMultilingualAsrManager::languageDirectory(std::string_view languageCode) {
    static constexpr std::array<std::string_view, 6> latinPrefixes{"en", "es", "fr", "it", "pt", "de"};
    const std::string lowered = platform::text::lowercased(languageCode);
    for (std::string_view prefix : latinPrefixes) {
        if (lowered.starts_with(prefix)) return "latin";
    }
    return "multilingual";
}

// Each call allocates new arrays, so two managers over one model never share backings. A null
// model, or one with no suitable output, gives nullopt.
std::optional<PredictionOptions> StreamingNemotronMultilingualAsrManager::makeOutputBackedOptions(
    const std::shared_ptr<Model>& model) {
    if (!model) return std::nullopt;
    PredictionOptions options;
    for (const auto& [name, description] : model->modelDescription().outputDescriptionsByName) {
        if (stateOutputNames().contains(name)) continue;
        // A flexible output has no single size that could be allocated ahead.
        if (!description.multiArrayConstraint || !description.multiArrayConstraint->hasFixedShape()) continue;
        try {
            options.outputBackings.emplace(
                name, MultiArray(description.multiArrayConstraint->shape, description.multiArrayConstraint->dataType));
        } catch (...) {
            // An output that cannot get a buffer is simply written into a new array by each prediction.
        }
    }
    if (options.outputBackings.empty()) return std::nullopt;
    return options;
}

void StreamingNemotronMultilingualAsrManager::loadFromShared(const SharedNemotronMultilingualModels& shared) {
    std::lock_guard lock(mutex_);
    // Whatever can refuse the set does so before the manager has changed.
    const std::int32_t blank = checkedInt32(shared.config().blankIdx, "blank index");
    // An id outside the 32-bit range throws here, for example 2147483648, while every member still
    // has its old value.
    const std::int32_t defaultPrompt = checkedInt32(shared.config().defaultPromptId, "default prompt id");
    NemotronMelExtractor mel(shared.config().melFeatures);
    NemotronMelExtractor prefetchMel(shared.config().melFeatures);

    mlConfiguration_ = shared.mlConfiguration();
    config_ = shared.config();
    lastToken_ = blank;
    currentPromptId_ = defaultPrompt;
    melExtractor_ = std::move(mel);
    prefetchMelExtractor_ = std::move(prefetchMel);

    encoder_ = shared.encoder();
    decoder_ = shared.decoder();
    joint_ = shared.joint();
    decoderJoint_ = shared.decoderJoint();
    decoderJointArgmax_ = shared.decoderJointArgmax();
    decoderJointNoEncProj_ = shared.decoderJointNoEncProj();
    jointNoEncProjBatched_ = shared.jointNoEncProjBatched();
    tokenizer_ = shared.tokenizer();
    // The set has no folder of its own, and the window scratch belongs to the models it replaced.
    modelDirectory_.reset();
    encProjReusable_.reset();
    encProjBatchReusable_.reset();

    // An encoder_proj shape of {1, 4, 640} sets the window to 4. With no batched joint, a single
    // dimension or a zero in second place, the earlier value stays.
    if (jointNoEncProjBatched_) {
        const auto& inputs = jointNoEncProjBatched_->modelDescription().inputDescriptionsByName;
        if (const auto input = inputs.find("encoder_proj");
            input != inputs.end() && input->second.multiArrayConstraint) {
            const MultiArray::Shape& shape = input->second.multiArrayConstraint->shape;
            if (shape.size() > 1 && shape[1] >= 1) jointNoEncProjBatchedK_ = shape[1];
        }
    }
    // One state per manager; a state left from the models this set replaces would not fit its encoder.
    encoderState_.reset();
    if (SystemInfo::capabilities().macOS15OrLater && shared.encoderIsStateful() && encoder_) {
        encoderState_ = encoder_->makeState();
    }

    // Runs before the buffers are rebuilt, so a throw here leaves the previous options and step
    // buffers in place.
    resetStreamingStateLocked();

    makeStreamBuffersLocked();

    logger_.info("Nemotron multilingual manager initialized from shared models (" +
                 std::to_string(config_.chunkMs) + "ms chunks).");
    // The terms outlive the set; their bias is built again for its tokenizer and models.
    rebuildVocabularyBiasLocked();
}

void StreamingNemotronMultilingualAsrManager::makeStreamBuffersLocked() {
    // A slot the set leaves null gets nullopt, which also drops backings made for an earlier
    // model.
    encoderPredictionOptions_ = makeOutputBackedOptions(encoder_);
    decoderPredictionOptions_ = makeOutputBackedOptions(decoder_);
    jointPredictionOptions_ = makeOutputBackedOptions(joint_);
    decoderJointPredictionOptions_ = makeOutputBackedOptions(decoderJoint_);
    decoderJointArgmaxPredictionOptions_ = makeOutputBackedOptions(decoderJointArgmax_);
    decoderJointNoEncProjPredictionOptions_ = makeOutputBackedOptions(decoderJointNoEncProj_);
    jointNoEncProjBatchedPredictionOptions_ = makeOutputBackedOptions(jointNoEncProjBatched_);

    try {
        // The size follows encoderDim, so after a failed allocation an old buffer might not fit
        // and is dropped.
        encoderStepBuf_ = MultiArray({1, config_.encoderDim, 1}, MultiArrayDataType::float32);
    } catch (...) {
        encoderStepBuf_.reset();
    }
    try {
        encoderProjStepBuf_ = MultiArray({1, 1, 640}, MultiArrayDataType::float32);
    } catch (...) {
        encoderProjStepBuf_.reset();
    }
    // This shape is the same for every config, so an older buffer still fits.
    try {
        tokenInputBuf_ = MultiArray({1, 1}, MultiArrayDataType::int32);
    } catch (...) {
        // The previous buffer stays.
    }
    try {
        // The 1 is written before the move, so tokenLenBuf_ never receives an array without its
        // length.
        MultiArray length({1}, MultiArrayDataType::int32);
        length.setValue(0, 1);
        tokenLenBuf_ = std::move(length);
    } catch (...) {
        // The previous buffer stays.
    }
    checkDeclaredShapesLocked();
}

}  // namespace coravox
