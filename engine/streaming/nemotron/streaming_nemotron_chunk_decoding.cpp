// The per-chunk work of the Nemotron streaming engine: encoder with caches, greedy decoding.

#include <tuple>
#include <algorithm>
#include <cmath>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/ml/ml_multi_array_extensions.h"
#include "engine/streaming/common/streaming_asr_utils.h"
#include "engine/streaming/common/encoder_cache_manager.h"
#include "engine/streaming/nemotron/streaming_nemotron_asr_manager.h"
#include "platform/ml/feature_provider.h"

namespace coravox {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureMap;
using platform::ml::FeatureProvider;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

// Upper bound on the tokens one encoder frame may emit. Without it, a joint that never answers
// blank would keep the loop in decodeFrame running forever.
constexpr int kMaxSymbolsPerFrame = 10;
constexpr double kSecondsPerEncoderFrame = 0.08;

// Yields a one-element [1] array, used for lengths. The value is narrowed to 32 bits, so it has to
// fit.
MultiArray int32Array(std::int64_t value) {
    MultiArray array({1}, MultiArrayDataType::int32);
    array.dataAs<std::int32_t>()[0] = static_cast<std::int32_t>(value);
    return array;
}

MultiArray tokenArray(std::int32_t token) {
    MultiArray array({1, 1}, MultiArrayDataType::int32);
    array.dataAs<std::int32_t>()[0] = token;
    return array;
}

// A [1, a, b] array, the layout of every mel, encoder and decoder tensor here.
void requireRank3(const MultiArray& array, const char* what) {
    // Callers index shape()[2] and strides()[2], so the rank has to be checked first. A leading
    // dimension above 1 passes, but frames() reads index 0 of it only.
    const auto& shape = array.shape();
    if (shape.size() != 3 || shape[0] < 1) {
        throw ASRError::processingFailed(std::string(what) + " has shape " + platform::ml::describeShape(shape) +
                                         ", expected [1, channels, frames]");
    }
}

// Frames [first, first + count) of a [1, C, T] array as a view with the source's strides.
MultiArray frames(const MultiArray& array, std::int64_t first, std::int64_t count) {
    // No data moves: the offset skips `first` steps along the last axis, and writing through the
    // view changes `array`. Callers keep first + count within the frame count.
    const auto& strides = array.strides();
    return array.view(first * strides[2], {1, array.shape()[1], count}, strides);
}

// The result owns a compact float32 block instead of keeping the strides of a larger tensor.
MultiArray copiedFrames(const MultiArray& array, std::int64_t first, std::int64_t count) {
    MultiArray result({1, array.shape()[1], count}, MultiArrayDataType::float32);
    copyValues(result, frames(array, first, count));
    return result;
}

}  // namespace

// ---- Tensor helpers ----

MultiArray StreamingNemotronAsrManager::assembleEncoderMel(const MultiArray& mel,
                                                           const std::optional<MultiArray>& melCache,
                                                           const NemotronStreamingConfig& config) {
    requireRank3(mel, "mel");
    MultiArray input({1, config.melFeatures, config.totalMelFrames}, MultiArrayDataType::float32);
    if (melCache) {
        requireRank3(*melCache, "mel cache");
        // The cache goes in first at column 0, cut to the width of the input. Any cached columns
        // beyond preEncodeCache are then overwritten by the fresh frames below.
        const std::int64_t cached = std::min(melCache->shape()[2], config.totalMelFrames);
        if (cached > 0) {
            MultiArray columns = frames(input, 0, cached);
            copyValues(columns, frames(*melCache, 0, cached));
        }
    }
    // Fresh frames start at column preEncodeCache even when there is no cache, so a frame's
    // position does not depend on the chunk being the first. With a total of 19 and a cache of 3,
    // up to 16 frames land in columns 3 to 18; surplus mel frames are dropped.
    const std::int64_t fresh = std::min(config.totalMelFrames - config.preEncodeCache, mel.shape()[2]);
    if (fresh > 0) {
        MultiArray columns = frames(input, config.preEncodeCache, fresh);
        copyValues(columns, frames(mel, 0, fresh));
    }
    return input;
}

MultiArray StreamingNemotronAsrManager::melCacheTail(const MultiArray& mel, std::int64_t preEncodeCache) {
    requireRank3(mel, "mel");
    const std::int64_t total = mel.shape()[2];
    // The clamp lets a mel shorter than the cache be kept whole. For 16 frames and a cache of 3,
    // frames 13 to 15 are copied; for 2 frames, both are.
    const std::int64_t kept = std::clamp<std::int64_t>(preEncodeCache, 0, total);
    return copiedFrames(mel, total - kept, kept);
}

MultiArray StreamingNemotronAsrManager::encoderFrame(const MultiArray& encoded, std::int64_t frame) {
    requireRank3(encoded, "encoded");
    return copiedFrames(encoded, frame, 1);
}

// The joint takes a single decoder step, so just the first time step is used and later ones are
// ignored.
MultiArray StreamingNemotronAsrManager::decoderStep(const MultiArray& decoderOut) {
    requireRank3(decoderOut, "decoder_out");
    if (decoderOut.shape()[2] < 1) throw ASRError::processingFailed("decoder_out has no time step");
    return copiedFrames(decoderOut, 0, 1);
}

// The index is counted over the flattened logits, which makes it a token id as long as the other
// dimensions are 1. On a tie the lowest index wins, because max_element returns the first maximum.
std::int64_t StreamingNemotronAsrManager::argmax(const MultiArray& logits) {
    if (logits.count() == 0) throw ASRError::processingFailed("Joint produced no logits");
    if (logits.dataType() == MultiArrayDataType::float32 && logits.isContiguous()) {
        const float* scores = logits.dataAs<float>();
        return std::max_element(scores, scores + logits.count()) - scores;
    }
    // Other element types and strided layouts go through a converted copy, since the pointer walk
    // above needs adjacent floats.
    const std::vector<float> scores = logits.floatValues();
    return std::max_element(scores.begin(), scores.end()) - scores.begin();
}

// ---- Stream state ----

void StreamingNemotronAsrManager::resetStates() {
    std::lock_guard lock(mutex_);
    resetStatesLocked();
}

// The caller must hold mutex_. Collected tokens, timings, absoluteFrameBase_ and processedChunks_
// are not touched here.
void StreamingNemotronAsrManager::resetStatesLocked() {
    EncoderCacheManager::Caches caches =
        EncoderCacheManager::createInitialCaches({config_.cacheChannelShape, config_.cacheTimeShape, {1}});
    // The encoder counts the valid cache frames from 1.
    caches.len.dataAs<std::int32_t>()[0] = 1;
    const std::vector<std::int64_t> stateShape{config_.decoderLayers, 1, config_.decoderHidden};
    // The new arrays are built in locals before a member changes, so a failed allocation leaves
    // the previous stream state whole.
    MultiArray h = EncoderCacheManager::createZeroArray(stateShape, MultiArrayDataType::float32);
    MultiArray c = EncoderCacheManager::createZeroArray(stateShape, MultiArrayDataType::float32);

    cacheChannel_ = std::move(caches.channel);
    cacheTime_ = std::move(caches.time);
    cacheLen_ = std::move(caches.len);
    // An empty cache means the next chunk has no left context to copy in assembleEncoderMel.
    melCache_.reset();
    hState_ = std::move(h);
    cState_ = std::move(c);
    // Blank serves as the start token: it is what the decoder is fed before anything has been
    // emitted.
    lastToken_ = static_cast<std::int32_t>(config_.blankIdx);
}

bool StreamingNemotronAsrManager::probeEncoder() {
    std::lock_guard lock(mutex_);
    return probeEncoderLocked();
}

// Runs the encoder once on a synthetic mel and the current caches. The returned caches are
// ignored, so the stream does not advance. The caller must hold mutex_.
bool StreamingNemotronAsrManager::probeEncoderLocked() const {
    if (!encoder_ || !cacheChannel_ || !cacheTime_ || !cacheLen_) throw ASRError::notInitialized();
    MultiArray mel({1, config_.melFeatures, config_.totalMelFrames}, MultiArrayDataType::float32);
    float* values = mel.dataAs<float>();
    // The ramp repeats every 17 elements, from 0.1 to about 0.26, so no input value is zero and an
    // all-zero output can't be put down to a silent input.
    for (std::size_t i = 0; i < mel.count(); ++i) values[i] = static_cast<float>(i % 17) * 0.01f + 0.1f;
    const DictionaryFeatureProvider input(FeatureMap{
        {"mel", mel},
        {"mel_length", int32Array(config_.totalMelFrames)},
        {"cache_channel", *cacheChannel_},
        {"cache_time", *cacheTime_},
        {"cache_len", *cacheLen_},
    });
    const auto output = encoder_->prediction(input);
    const std::optional<MultiArray> encoded = output->multiArrayValue("encoded");
    if (!encoded) throw ASRError::processingFailed("Encoder probe produced no `encoded` output");
    // A NaN counts as computed.
    for (std::size_t i = 0; i < encoded->count(); ++i) {
        if (encoded->value(i) != 0.0) return true;
    }
    // Reached when every element is zero, and also when `encoded` has no elements.
    return false;
}

// ---- One chunk ----

std::optional<std::string> StreamingNemotronAsrManager::processChunkLocked(std::span<const float> samples) {
    // The decoder and joint are required even if decoderJoint_ is loaded. The tokenizer is not:
    // without it tokens are still collected, with empty pieces.
    if (!melExtractor_ || !encoder_ || !decoder_ || !joint_ || !cacheChannel_ || !cacheTime_ || !cacheLen_ ||
        !hState_ || !cState_) {
        throw ASRError::notInitialized();
    }
    // A failing chunk leaves the engine as it found it (caches, mel context and tokens), so that
    // trying it again (the buffer keeps its samples) decodes it on the state it was meant for.
    const auto savedCaches = std::make_tuple(cacheChannel_, cacheTime_, cacheLen_, melCache_);
    const std::size_t tokensBefore = accumulatedTokenIds_.size();
    const std::size_t timingsBefore = accumulatedTokenTimings_.size();
    try {
        return processChunkOnStateLocked(samples);
    } catch (...) {
        std::tie(cacheChannel_, cacheTime_, cacheLen_, melCache_) = savedCaches;
        // New tokens are only ever appended during a chunk, so cutting both lists to their earlier
        // lengths removes exactly what this chunk added.
        accumulatedTokenIds_.resize(tokensBefore);
        accumulatedTokenTimings_.resize(timingsBefore);
        throw;
    }
}

// Runs one chunk directly on the members and may throw halfway, after the caches have moved on. It
// relies on processChunkLocked to put them back.
std::optional<std::string> StreamingNemotronAsrManager::processChunkOnStateLocked(std::span<const float> samples) {
    const MultiArray mel = melExtractor_->extract(samples);
    const DictionaryFeatureProvider input(FeatureMap{
        {"mel", assembleEncoderMel(mel, melCache_, config_)},
        {"mel_length", int32Array(config_.totalMelFrames)},
        {"cache_channel", *cacheChannel_},
        {"cache_time", *cacheTime_},
        {"cache_len", *cacheLen_},
    });
    const auto output = encoder_->prediction(input);

    EncoderCacheManager::ExtractedCaches next =
        EncoderCacheManager::extractCachesFromOutput(*output, "cache_channel_out", "cache_time_out", "cache_len_out");
    // An output the encoder did not deliver leaves the previous cache in place.
    if (next.channel) cacheChannel_ = std::move(next.channel);
    if (next.time) cacheTime_ = std::move(next.time);
    if (next.len) cacheLen_ = std::move(next.len);

    const std::optional<MultiArray> encoded = output->multiArrayValue("encoded");
    if (!encoded) throw ASRError::processingFailed("Encoder failed to produce output");
    requireRank3(*encoded, "encoded");
    // This has to follow the assembly of the input, which still needs the previous chunk's tail.
    // The new tail comes from this chunk's own mel, not from the assembled input.
    melCache_ = melCacheTail(mel, config_.preEncodeCache);

    const std::int64_t frameCount = encoded->shape()[2];
    const std::size_t tokensBefore = accumulatedTokenIds_.size();
    // Decoding works on a local state, and the members are written only after the last frame. An
    // exception inside decodeFrame therefore leaves lastToken_, hState_ and cState_ at the start
    // of the chunk.
    DecodeState state{lastToken_, *hState_, *cState_};
    for (std::int64_t t = 0; t < frameCount; ++t) decodeFrame(*encoded, t, state);

    // Advanced only after the loop, because decodeFrame adds it to the frame index within the
    // chunk. With 2 frames per chunk, frame 1 of the second chunk is absolute frame 3 and starts
    // at 0.24 s.
    absoluteFrameBase_ += frameCount;
    lastToken_ = state.lastToken;
    hState_ = std::move(state.h);
    cState_ = std::move(state.c);
    processedChunks_ += 1;

    // Here nullopt means there is no new partial text to report, not that the chunk failed.
    // Otherwise the text covers all tokens collected so far, not just those of this chunk.
    if (accumulatedTokenIds_.size() == tokensBefore || !partialCallback_ || !tokenizer_) return std::nullopt;
    return StreamingAsrUtils::decodeTokens(accumulatedTokenIds_, *tokenizer_);
}

// Greedy transducer loop: the same encoder frame is offered again after each emitted token, until
// the joint answers blank or the cap is reached.
void StreamingNemotronAsrManager::decodeFrame(const MultiArray& encoded, std::int64_t frame, DecodeState& state) {
    const MultiArray encoderStep = encoderFrame(encoded, frame);
    for (int symbols = 0; symbols < kMaxSymbolsPerFrame; ++symbols) {
        StepOutput step = runStep(encoderStep, state);
        const std::int64_t token = argmax(step.logits);
        // On blank the step's h and c are discarded, so the next frame continues from the state
        // that belongs to the last emitted token.
        if (token == config_.blankIdx) return;

        accumulatedTokenIds_.push_back(token);
        // Time follows the frame alone, so several tokens emitted on one frame share the same
        // start and end.
        const double start = static_cast<double>(frame + absoluteFrameBase_) * kSecondsPerEncoderFrame;
        std::optional<std::string> piece = tokenizer_ ? tokenizer_->rawToken(token) : std::nullopt;
        accumulatedTokenTimings_.push_back(
            TokenTiming{piece.value_or(""), token, start, start + kSecondsPerEncoderFrame, 1.0f});
        state.lastToken = static_cast<std::int32_t>(token);
        state.h = std::move(step.h);
        state.c = std::move(step.c);
    }
}

// Evaluates one token against one encoder step and returns the logits with the candidate state.
// `state` itself is not changed; decodeFrame decides whether to adopt the result.
StreamingNemotronAsrManager::StepOutput StreamingNemotronAsrManager::runStep(const MultiArray& encoderStep,
                                                                            const DecodeState& state) const {
    FeatureMap inputs{
        {"token", tokenArray(state.lastToken)},
        {"token_length", int32Array(1)},
        {"h_in", state.h},
        {"c_in", state.c},
    };
    // The fused network takes precedence when present and replaces the two calls below with one.
    // Both paths use the same token and state inputs, so decodeFrame need not know which one ran.
    if (decoderJoint_) {
        inputs.emplace("encoder", encoderStep);
        const auto output = decoderJoint_->prediction(DictionaryFeatureProvider(std::move(inputs)));
        auto logits = output->multiArrayValue("logits");
        auto h = output->multiArrayValue("h_out");
        auto c = output->multiArrayValue("c_out");
        if (!logits || !h || !c) throw ASRError::processingFailed("Fused decoder_joint failed");
        return {std::move(*logits), std::move(*h), std::move(*c)};
    }

    const auto decoded = decoder_->prediction(DictionaryFeatureProvider(std::move(inputs)));
    auto decoderOut = decoded->multiArrayValue("decoder_out");
    auto h = decoded->multiArrayValue("h_out");
    auto c = decoded->multiArrayValue("c_out");
    if (!decoderOut || !h || !c) throw ASRError::processingFailed("Decoder failed");
    const auto joined = joint_->prediction(DictionaryFeatureProvider(FeatureMap{
        {"encoder", encoderStep},
        {"decoder", decoderStep(*decoderOut)},
    }));
    auto logits = joined->multiArrayValue("logits");
    if (!logits) throw ASRError::processingFailed("Joint failed");
    return {std::move(*logits), std::move(*h), std::move(*c)};
}

}  // namespace coravox
