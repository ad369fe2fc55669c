/*
 * Turns one chunk of audio into tokens: it encodes the samples, or takes the encoding the previous
 * call prepared, then walks the encoder frames through decoder and joint until each yields a
 * blank. Stream state is shared under one mutex, and the Locked methods expect the caller to hold
 * it. While one chunk is decoded, the next can be encoded in the background. Models must be loaded
 * and the caches and decoder states allocated before the first chunk.
 */
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/multilingual/multilingual_rms_gate.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"

namespace coravox {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

constexpr double kDecodeSecondsPerFrame = 0.08;
// Bounds the inner loop: a joint that kept choosing non-blank tokens would otherwise hold a frame
// forever.
constexpr int kDecodeMaxSymbolsPerFrame = 10;

// A steady clock does not run backwards, so the unsigned differences taken from it cannot wrap.
std::uint64_t decodeUptimeNanos() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Writes element 0 only, which fills the array for the one-element shapes used here, {1, 1} and
// {1}.
MultiArray decodeInt32Array(MultiArray::Shape shape, std::int32_t value) {
    MultiArray array(std::move(shape), MultiArrayDataType::int32);
    array.setValue(0, value);
    return array;
}

}  // namespace

void StreamingNemotronMultilingualAsrManager::decodeChunk(std::span<const float> samples,
                                                          std::optional<std::span<const float>> nextChunkSamples) {
    // A named local, so that whatever its spans refer to outlives the decoding. It is built before
    // the lock is taken.
    const FiniteChunk finite(samples, nextChunkSamples);
    std::lock_guard lock(mutex_);
    decodeChunkLocked(finite.samples, finite.nextSamples);
}

// Prefers the language the tokenizer recognises, giving for instance \"<de>\", then falls back to
// the decoded text. Nothing is returned if both are missing.
std::optional<std::string> StreamingNemotronMultilingualAsrManager::languageTagText(
    std::int64_t tokenId, const NemotronMultilingualTokenizer& tokenizer) {
    NemotronMultilingualDecoded decoded = tokenizer.decode({tokenId});
    if (decoded.detectedLanguage) return "<" + *decoded.detectedLanguage + ">";
    if (!decoded.text.empty()) return std::move(decoded.text);
    return std::nullopt;
}

StreamingNemotronMultilingualAsrManager::TokenInputs StreamingNemotronMultilingualAsrManager::tokenInputsLocked(
    std::int32_t token, bool freshArrays) {
    TokenInputs inputs{tokenInputBuf_ && !freshArrays ? *tokenInputBuf_ : decodeInt32Array({1, 1}, token),
                       tokenLenBuf_ && !freshArrays ? *tokenLenBuf_ : decodeInt32Array({1}, 1)};
    // The array in inputs shares storage with the buffer, so this write reaches it too. The next
    // call overwrites it again, so a result must be used before another is requested. The length
    // buffer is not rewritten and has to hold its value already.
    if (tokenInputBuf_ && !freshArrays) tokenInputBuf_->setValue(0, token);
    return inputs;
}

void StreamingNemotronMultilingualAsrManager::recordEmittedTokenLocked(std::int64_t tokenId, std::int64_t frameIndex,
                                                                       const NemotronMultilingualTokenizer& tokenizer) {
    // The bias context receives tags too, but the time line does not. The list of timings can
    // therefore be shorter than the list of token ids.
    if (vocabularyBias_) vocabularyBias_->appendToken(tokenId);
    // A language tag is no spoken text: it has no place on the time line.
    if (config_.langTagTokenIds.contains(tokenId)) return;
    // The base counts frames from the start of the stream. With base 28 and frame 2, the token
    // starts at 30 * 0.08 = 2.4 s and ends at 2.48 s.
    const double start = static_cast<double>(absoluteFrameBase_ + frameIndex) * kDecodeSecondsPerFrame;
    accumulatedTokenTimings_.push_back(
        TokenTiming{tokenizer.rawToken(tokenId).value_or(""), tokenId, start, kDecodeSecondsPerFrame + start, 1.0f});
}

// A chunk either completes or leaves the stream as it found it, so that a caller may retry it
// without decoding its tokens twice. Everything up to the write-back of the decoder state can
// fail and is undone; nothing after it fails (a failed prefetch only means the next chunk is
// encoded in the foreground). Not undone: the counters of work done (chunkCount, prepNanos,
// encNanos), and a stateful encoder's state, which the model advances in place and which is too
// large to copy for every chunk.
void StreamingNemotronMultilingualAsrManager::decodeChunkLocked(std::span<const float> samples,
                                                                std::optional<std::span<const float>> nextChunkSamples) {
    if (!melExtractor_ || !encoder_ || !cacheChannel_ || !cacheTime_ || !cacheLen_ || !hState_ || !cState_ ||
        !tokenizer_) {
        throw ASRError::notInitialized();
    }
    ++chunkCount_;

    // Tokens and timings are only appended during a chunk, so their old lengths are enough to cut
    // them back. The two lengths are kept apart because tags have no timing.
    struct ChunkStart {
        std::size_t tokenCount, timingCount;
        std::optional<std::string> firstDetectedLanguage;
        std::optional<std::u32string> biasTail;
        std::int64_t vadConsecutiveLowChunks;
        std::optional<MultiArray> cacheChannel, cacheTime, cacheLen, melCache, prefetchedEncoded,
            prefetchedEncoderProj;
    };
    // Arrays are replaced, never written in place, so holding the handles keeps their contents.
    const ChunkStart before{accumulatedTokenIds_.size(),
                            accumulatedTokenTimings_.size(),
                            firstDetectedLanguage_,
                            vocabularyBias_ ? std::optional(vocabularyBias_->saveTail()) : std::nullopt,
                            vadConsecutiveLowChunks_,
                            cacheChannel_,
                            cacheTime_,
                            cacheLen_,
                            melCache_,
                            prefetchedEncoded_,
                            prefetchedEncoderProj_};

    // The snapshot above is taken first because the gate works on the counters passed here. A
    // skipped chunk counts in chunkCount_ but not in processedChunks_.
    if (rmsGateSkipsChunk(samples, {vadConsecutiveLowChunks_, vadSkipCount_, absoluteFrameBase_})) return;

    // Declared outside the try block, because the handler has to stop the task and the code after
    // it has to collect the result.
    std::optional<PrefetchTask> prefetch;
    std::vector<std::int64_t> newTokens;
    std::int32_t previousToken = lastToken_;
    // Decoding works on local handles and leaves the members alone until the write-back, so the
    // handler has no decoder state to restore.
    MultiArray h = *hState_;
    MultiArray c = *cState_;
    std::int64_t frames = 0;
    try {
        const std::uint64_t t0 = decodeUptimeNanos();
        std::optional<MultiArray> encoded;
        std::optional<MultiArray> encoderProj;
        // The encoding was made from the earlier call's nextChunkSamples, and samples is not
        // encoded again here. The caller must therefore pass the same audio now as it announced
        // then.
        if (prefetchedEncoded_) {
            encoded = std::move(prefetchedEncoded_);
            encoderProj = std::move(prefetchedEncoderProj_);
            // A moved-from optional still holds a value, so without the reset the next chunk would
            // take this branch with an emptied array.
            prefetchedEncoded_.reset();
            prefetchedEncoderProj_.reset();
            prepNanos_ += decodeUptimeNanos() - t0;
        } else {
            const MultiArray mel = melExtractor_->extract(samples);
            prepNanos_ += decodeUptimeNanos() - t0;
            auto stage = runEncoderStageLocked(mel);
            encoded = std::move(stage.first);
            encoderProj = std::move(stage.second);
        }

        // The frames are copied into fixed step buffers: an output that does not match them is
        // refused here rather than written past their end.
        const MultiArray::Shape& encodedShape = encoded->shape();
        const bool encodedFits = encodedShape.size() == 3 &&
                                 (!encoderStepBuf_ || encodedShape[1] == encoderStepBuf_->shape()[1]);
        if (!encodedFits) {
            throw ASRError::processingFailed("Encoder output \"encoded\" has the shape " +
                                             platform::ml::describeShape(encodedShape) + ", not [1, " +
                                             std::to_string(encoderStepBuf_ ? encoderStepBuf_->shape()[1]
                                                                            : config_.encoderDim) +
                                             ", T]");
        }
        // The two outputs are laid out differently: encoded is [1, D, T] and the projection [1, T,
        // P]. An encoded shape of [1, 1024, 28] gives 28 frames and requires 28 projection rows.
        frames = encodedShape[2];
        if (encoderProj) {
            const MultiArray::Shape& projShape = encoderProj->shape();
            const bool projFits = projShape.size() == 3 && projShape[1] == frames &&
                                  (!encoderProjStepBuf_ || projShape[2] == encoderProjStepBuf_->shape()[2]);
            if (!projFits) {
                logger_.warning("Encoder output \"encoder_proj\" has the shape " +
                                platform::ml::describeShape(projShape) + " for " + std::to_string(frames) +
                                " frames; decoding the chunk without it");
                encoderProj.reset();
            }
        }

        // The next chunk is encoded from the caches this chunk has just left.
        if (nextChunkSamples) {
            // The task runs beside the decoding below, so it gets its own copy of the samples and
            // handles to the caches instead of reading the members.
            prefetch.emplace(
                PrefetchInputs{std::vector<float>(nextChunkSamples->begin(), nextChunkSamples->end()),
                               encoderIsStatefulLocked(), cacheChannel_, cacheTime_, cacheLen_, prefetchMelExtractor_,
                               melCache_, currentPromptId_, config_.totalMelFrames, config_.melFeatures,
                               config_.preEncodeCache, encoder_},
                environment_);
        }

        const std::uint64_t tDec = decodeUptimeNanos();
        // The windowed route takes the whole chunk (before the test for T = 0); its projection
        // passed the size check above, so its rows t < T are all there.
        const bool speculative = encoderProj && speculativeRouteChosenLocked();
        if (speculative) {
            decodeSpeculativelyLocked(*encoded, *encoderProj, frames, decoder_, jointNoEncProjBatched_, h, c,
                                      previousToken, newTokens, *tokenizer_);
        }
        for (std::int64_t t = 0; !speculative && t < frames; ++t) {
            // Lives as long as the frame, because encoderColumn refers to it throughout the symbol
            // loop when there is no step buffer.
            std::optional<MultiArray> ownEncoderFrame;
            if (encoderStepBuf_) {
                copyEncoderFrame(*encoderStepBuf_, *encoded, t);
            } else {
                ownEncoderFrame = encoderFrame(*encoded, t);
            }
            const MultiArray& encoderColumn = encoderStepBuf_ ? *encoderStepBuf_ : *ownEncoderFrame;
            std::optional<MultiArray> ownProjFrame;
            const MultiArray* projColumn = nullptr;
            // The projection is of use only to the model variant that accepts it; otherwise the
            // pointer stays null and decodeStepLocked works from the encoder column.
            if (encoderProj && decoderJointNoEncProj_) {
                if (encoderProjStepBuf_) {
                    copyEncoderProjFrame(*encoderProjStepBuf_, *encoderProj, t);
                    projColumn = &*encoderProjStepBuf_;
                } else {
                    ownProjFrame = encoderProjFrame(*encoderProj, t);
                    projColumn = &*ownProjFrame;
                }
            }
            const bool freshTokenArrays = environment_("CORAVOX_DISABLE_TOKEN_PREALLOC").has_value();

            for (int symbols = 0; symbols < kDecodeMaxSymbolsPerFrame; ++symbols) {
                const TokenInputs inputs = tokenInputsLocked(previousToken, freshTokenArrays);
                StepResult step = decodeStepLocked(inputs.token, inputs.length, h, c, encoderColumn, projColumn,
                                                   kFrameStepFailures);
                // A blank moves on to the next frame with token and state still those of the last
                // emission, since it is itself neither recorded nor fed back.
                if (step.token == config_.blankIdx) break;  // the blank's h_out and c_out are dropped

                newTokens.push_back(step.token);
                accumulatedTokenIds_.push_back(step.token);
                recordEmittedTokenLocked(step.token, t, *tokenizer_);
                previousToken = static_cast<std::int32_t>(step.token);
                h = std::move(step.hOut);
                c = std::move(step.cOut);
                if (config_.langTagTokenIds.contains(step.token)) {
                    if (std::optional<std::string> tag = languageTagText(step.token, *tokenizer_)) {
                        recordDetectedLanguageLocked(NemotronMultilingualTokenizer::stripAngleBrackets(*tag));
                    }
                }
            }
        }
        decNanos_ += decodeUptimeNanos() - tDec;
    } catch (...) {
        // The background encoding must have ended before the caches are put back, or a retry could
        // run the encoder alongside it.
        if (prefetch) prefetch->cancelAndWait();
        accumulatedTokenIds_.resize(before.tokenCount);
        accumulatedTokenTimings_.resize(before.timingCount);
        firstDetectedLanguage_ = before.firstDetectedLanguage;
        if (vocabularyBias_ && before.biasTail) vocabularyBias_->restoreTail(*before.biasTail);
        vadConsecutiveLowChunks_ = before.vadConsecutiveLowChunks;
        cacheChannel_ = before.cacheChannel;
        cacheTime_ = before.cacheTime;
        cacheLen_ = before.cacheLen;
        melCache_ = before.melCache;
        // Puts back an encoding this chunk had consumed, so that a retry takes it again instead of
        // encoding anew from caches that already include it.
        prefetchedEncoded_ = before.prefetchedEncoded;
        prefetchedEncoderProj_ = before.prefetchedEncoderProj;
        throw;
    }

    lastToken_ = previousToken;
    hState_ = std::move(h);
    cState_ = std::move(c);

    // Called here, with the lock held, so that a partial transcript reaches the caller before the
    // wait for the next chunk's encoder.
    if (!newTokens.empty() && partialCallback_) {
        try {
            // Passes the text of the whole stream so far, not just the new tokens. An exception is
            // logged and dropped, because the chunk is already committed and a retry would decode
            // it twice.
            partialCallback_(tokenizer_->decode(accumulatedTokenIds_).text);
        } catch (...) {
            logger_.error("Partial transcript callback failed: " + describeError(std::current_exception()));
        }
    }

    if (prefetch) {
        try {
            // Encoding and caches are taken over together: the caches already include the next
            // chunk, so storing one without the other would put them out of step. With no result,
            // the next chunk starts from the caches this one left.
            if (std::optional<EncoderStageOutput> next = prefetch->get()) {
                prefetchedEncoded_ = std::move(next->encoded);
                prefetchedEncoderProj_ = std::move(next->encoderProj);
                cacheChannel_ = std::move(next->cacheChannel);
                cacheTime_ = std::move(next->cacheTime);
                cacheLen_ = std::move(next->cacheLen);
                melCache_ = std::move(next->melCache);
            }
        } catch (...) {
            logger_.warning("Prefetch of the next chunk failed: " + describeError(std::current_exception()) +
                            "; it will be encoded when it is decoded");
        }
    }
    // Advanced only now, because the timings recorded above count from the first frame of this
    // chunk.
    absoluteFrameBase_ += frames;
    ++processedChunks_;
}

}  // namespace coravox
