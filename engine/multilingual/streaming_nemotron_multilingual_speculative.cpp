// The windowed route through a chunk's frames. While the frames are blank the prediction network's
// state does not move, so one decoder prediction and one batched joint prediction can judge K
// frames at once. The first frame that is not blank is handed to the drain, which finishes that
// frame with the step models exactly as the per-frame loop would; the next window starts after it.
//
// A backed output ("decoder_out", "logits", "token_id") is the same array at the next prediction,
// so what is kept across predictions is copied out first; "h_out" and "c_out" are never backed.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/float16.h"

namespace coravox {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureMap;
using platform::ml::FeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::Float16;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionOptions;

namespace {

// The batched joint's frame width: the projection of the real network, not a configuration value.
constexpr std::int64_t kSpeculativeProjWidth = 640;
// The window's token is a frame's first; the drain adds at most nine more, ten in all.
constexpr std::int64_t kSpeculativeLastDrainStep = 8;

constexpr const char* kSpeculativeDecoderFailed = "Speculative decoder failed";
constexpr const char* kSpeculativeJointFailed = "Speculative joint_noencproj_batched failed";

MultiArray requiredSpeculativeOutput(const FeatureProvider& result, std::string_view name, const char* failure) {
    std::optional<MultiArray> array = result.multiArrayValue(name);
    if (!array) throw ASRError::processingFailed(failure);
    return std::move(*array);
}

// Logits are scored by value; an empty array has no token to choose and counts as missing.
MultiArray requiredSpeculativeLogits(const FeatureProvider& result, const char* failure) {
    MultiArray logits = requiredSpeculativeOutput(result, "logits", failure);
    if (logits.count() == 0) throw ASRError::processingFailed(failure);
    return logits;
}

// Element `offset` (in elements from the first) of a float array of either width; other types
// through their numeric value.
struct SpeculativeFloatReader {
    const MultiArray& array;
    MultiArrayDataType type = array.dataType();
    const float* f32 = type == MultiArrayDataType::float32 ? array.dataAs<float>() : nullptr;
    const Float16* f16 = type == MultiArrayDataType::float16 ? array.dataAs<Float16>() : nullptr;

    float at(std::int64_t offset, std::span<const std::int64_t> index) const {
        if (f32) return f32[offset];
        if (f16) return platform::ml::float16ToFloat32(f16[offset]);
        return static_cast<float>(array.value(index));
    }
};

}  // namespace

bool StreamingNemotronMultilingualAsrManager::speculativeRouteChosenLocked() const {
    if (!jointNoEncProjBatched_ || !decoder_) return false;
    const std::optional<std::string> value = environment_("CORAVOX_ENABLE_SMART_SPECULATIVE");
    if (!value) return true;
    std::string lowered = *value;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return lowered != "0" && lowered != "false" && lowered != "no";
}

void StreamingNemotronMultilingualAsrManager::emitSpeculativeTokenLocked(
    std::int64_t token, std::int64_t frame, MultiArray hOut, MultiArray cOut, MultiArray& h, MultiArray& c,
    std::int32_t& lastToken, std::vector<std::int64_t>& newTokens, const NemotronMultilingualTokenizer& tokenizer) {
    newTokens.push_back(token);
    accumulatedTokenIds_.push_back(token);
    recordEmittedTokenLocked(token, frame, tokenizer);
    lastToken = static_cast<std::int32_t>(token);
    h = std::move(hOut);
    c = std::move(cOut);
    if (config_.langTagTokenIds.contains(token)) {
        if (std::optional<std::string> tag = languageTagText(token, tokenizer)) {
            recordDetectedLanguageLocked(NemotronMultilingualTokenizer::stripAngleBrackets(*tag));
        }
    }
}

void StreamingNemotronMultilingualAsrManager::decodeSpeculativelyLocked(
    const MultiArray& encoded, const MultiArray& encProj, std::int64_t frameCount,
    const std::shared_ptr<platform::ml::Model>& decoder, const std::shared_ptr<platform::ml::Model>& jointBatched,
    MultiArray& h, MultiArray& c, std::int32_t& lastToken, std::vector<std::int64_t>& newTokens,
    const NemotronMultilingualTokenizer& tokenizer) {
    const std::int64_t windowSize = std::max<std::int64_t>(1, jointNoEncProjBatchedK_);
    const std::int64_t blank = config_.blankIdx;

    // Kept across windows, calls and chunks; a new batch width (other models) needs a new one.
    if (!encProjBatchReusable_ || encProjBatchReusable_->shape() != MultiArray::Shape{1, windowSize, kSpeculativeProjWidth} ||
        encProjBatchReusable_->dataType() != MultiArrayDataType::float32 || !encProjBatchReusable_->isContiguous()) {
        encProjBatchReusable_ = MultiArray({1, windowSize, kSpeculativeProjWidth}, MultiArrayDataType::float32);
    }
    MultiArray batch = *encProjBatchReusable_;

    // The windows read rows t + j < T of the projection, kSpeculativeProjWidth wide: a projection
    // that does not hold them is refused before anything is read.
    const MultiArray::Shape& projShape = encProj.shape();
    if (projShape.size() != 3 || projShape[0] < 1 || projShape[1] < frameCount ||
        projShape[2] != kSpeculativeProjWidth) {
        throw ASRError::processingFailed("Encoder output \"encoder_proj\" has the shape " +
                                         platform::ml::describeShape(projShape) + " for " +
                                         std::to_string(frameCount) + " frames, not [1, " +
                                         std::to_string(frameCount) + ", 640]");
    }
    const std::int64_t projFrameStride = encProj.strides()[1];
    const std::int64_t projFeatureStride = encProj.strides()[2];
    const SpeculativeFloatReader projection{encProj};

    if (frameCount < 1) return;
    if (!decoder || !jointBatched) throw ASRError::notInitialized();

    float* rows = batch.dataAs<float>();
    std::int64_t t = 0;
    while (t < frameCount) {
        const std::int64_t n = std::min(frameCount - t, windowSize);

        // The prediction network on the state the whole window shares.
        const TokenInputs tokenInputs = tokenInputsLocked(lastToken);
        FeatureMap decoderFeatures;
        decoderFeatures.emplace("token", tokenInputs.token);
        decoderFeatures.emplace("token_length", tokenInputs.length);
        decoderFeatures.emplace("h_in", h);
        decoderFeatures.emplace("c_in", c);
        const DictionaryFeatureProvider decoderInputs(std::move(decoderFeatures));
        const PredictionOptions freshDecoderOptions;
        const auto decoded =
            decoder->prediction(decoderInputs, decoderPredictionOptions_ ? *decoderPredictionOptions_ : freshDecoderOptions);
        const MultiArray decoderOut = requiredSpeculativeOutput(*decoded, "decoder_out", kSpeculativeDecoderFailed);
        MultiArray hOut = requiredSpeculativeOutput(*decoded, "h_out", kSpeculativeDecoderFailed);
        MultiArray cOut = requiredSpeculativeOutput(*decoded, "c_out", kSpeculativeDecoderFailed);
        MultiArray decoderColumn = firstColumn(decoderOut);

        // Rows 0 .. n − 1 are the window's frames; the rest are zeros that are never judged.
        for (std::int64_t j = 0; j < windowSize; ++j) {
            float* row = rows + j * kSpeculativeProjWidth;
            if (j >= n) {
                std::fill_n(row, kSpeculativeProjWidth, 0.0f);
                continue;
            }
            const std::int64_t frame = t + j;
            const std::int64_t rowOffset = projFrameStride * frame;
            if (projection.f32 && projFeatureStride == 1) {
                std::copy_n(projection.f32 + rowOffset, kSpeculativeProjWidth, row);
                continue;
            }
            std::int64_t index[3] = {0, frame, 0};
            for (std::int64_t d = 0; d < kSpeculativeProjWidth; ++d) {
                index[2] = d;
                row[d] = projection.at(rowOffset + projFeatureStride * d, index);
            }
        }

        FeatureMap jointFeatures;
        jointFeatures.emplace("encoder_proj", batch);
        jointFeatures.emplace("decoder", std::move(decoderColumn));
        const DictionaryFeatureProvider jointInputs(std::move(jointFeatures));
        const PredictionOptions freshJointOptions;
        const auto joined = jointBatched->prediction(
            jointInputs,
            jointNoEncProjBatchedPredictionOptions_ ? *jointNoEncProjBatchedPredictionOptions_ : freshJointOptions);
        const MultiArray logits = requiredSpeculativeLogits(*joined, kSpeculativeJointFailed);
        // [1, K, 1, V]: the rows judged must all be there.
        const MultiArray::Shape& logitsShape = logits.shape();
        if (logitsShape.size() != 4 || logitsShape[1] < n || logitsShape[2] < 1 || logitsShape[3] < 1) {
            throw ASRError::processingFailed(kSpeculativeJointFailed);
        }
        const std::int64_t vocab = logitsShape[3];
        const std::int64_t rowStride = logits.strides()[1];
        const std::int64_t vocabStride = logits.strides()[3];
        const SpeculativeFloatReader scores{logits};

        std::optional<std::pair<std::int64_t, std::int64_t>> hit;  // row, token
        for (std::int64_t j = 0; j < n && !hit; ++j) {
            // The step's own choice, bias included: the bias applies whenever one is set, since
            // the window has logits even where the step path would be the arg-max model.
            std::span<const float> row;
            if (scores.f32 && vocabStride == 1) {
                row = {scores.f32 + rowStride * j, static_cast<std::size_t>(vocab)};
            } else {
                logitsScratch_.resize(static_cast<std::size_t>(vocab));
                std::int64_t index[4] = {0, j, 0, 0};
                for (std::int64_t v = 0; v < vocab; ++v) {
                    index[3] = v;
                    logitsScratch_[static_cast<std::size_t>(v)] = scores.at(rowStride * j + vocabStride * v, index);
                }
                row = logitsScratch_;
            }
            const std::int64_t chosen = biasedArgmaxLocked(row);
            if (chosen != blank) hit.emplace(j, chosen);
        }

        ++specWindowsTotal_;
        if (hit) {
            ++specWindowsHitNonBlank_;
            const std::int64_t frame = t + hit->first;
            drainSpeculativeFrameLocked(encoded, encProj, frame, hit->second, std::move(hOut), std::move(cOut), h, c,
                                        lastToken, newTokens, tokenizer);
            t = frame + 1;
        } else {
            ++specWindowsAllBlank_;
            t += n;
        }
    }
}

void StreamingNemotronMultilingualAsrManager::drainSpeculativeFrameLocked(
    const MultiArray& encoded, const MultiArray& encProj, std::int64_t frame, std::int64_t token, MultiArray hOut,
    MultiArray cOut, MultiArray& h, MultiArray& c, std::int32_t& lastToken, std::vector<std::int64_t>& newTokens, const NemotronMultilingualTokenizer& tokenizer) {
    emitSpeculativeTokenLocked(token, frame, std::move(hOut), std::move(cOut), h, c,
                                        lastToken, newTokens, tokenizer);

    // The frame's inputs, made once for all of its steps.
    std::optional<MultiArray> ownEncoderFrame;
    if (encoderStepBuf_) {
        copyEncoderFrame(*encoderStepBuf_, encoded, frame);
    } else {
        ownEncoderFrame = encoderFrame(encoded, frame);
    }
    const MultiArray encoderColumn = encoderStepBuf_ ? *encoderStepBuf_ : *ownEncoderFrame;
    std::optional<MultiArray> projColumn;
    if (decoderJointNoEncProj_) {
        if (encoderProjStepBuf_) {
            copyEncoderProjFrame(*encoderProjStepBuf_, encProj, frame);
            projColumn = *encoderProjStepBuf_;
        } else {
            projColumn = encoderProjFrame(encProj, frame);
        }
    }

    for (std::int64_t drained = 0;; ++drained) {
        const TokenInputs tokenInputs = tokenInputsLocked(lastToken);
        StepResult step = decodeStepLocked(tokenInputs.token, tokenInputs.length, h, c, encoderColumn,
                                           projColumn ? &*projColumn : nullptr, kDrainStepFailures);
        const std::int64_t chosen = step.token;
        if (chosen == config_.blankIdx) return;  // its h_out and c_out are dropped
        emitSpeculativeTokenLocked(chosen, frame, std::move(step.hOut), std::move(step.cOut), h, c, lastToken,
                                   newTokens, tokenizer);
        if (drained == kSpeculativeLastDrainStep) return;
    }
}

}  // namespace coravox
