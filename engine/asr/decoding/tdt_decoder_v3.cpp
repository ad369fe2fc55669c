/*
 * Turns one chunk of encoder output into tokens with frames, durations and confidences by greedy
 * search. After the entry checks, decode packs the frames, builds one set of reusable arrays and
 * primes a fresh state with the blank. Its main loop then alternates joint evaluations with
 * decoder runs: blanks just move the position, while a taken token is recorded and fed to the
 * decoder. A final chunk gets extra flush passes near the end. The LSTM arrays are shared between
 * the caller's state and the hypothesis, and the position, last token and decoder output are
 * written back for the next call.
 */
#include "engine/asr/decoding/tdt_decoder_v3.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "engine/foundation/ml/ane_memory_utils.h"
#include "engine/foundation/core/asr_constants.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/ml/ml_multi_array_extensions.h"
#include "engine/foundation/system/system_info.h"
#include "platform/concurrency/cancellation_error.h"

namespace coravox {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

// Built once on first use and alive until the program ends, so decode can bind a reference to it.
const std::set<std::int64_t>& defaultPunctuationTokenIds() {
    static const std::set<std::int64_t> ids(ASRConstants::punctuationTokens.begin(),
                                            ASRConstants::punctuationTokens.end());
    return ids;
}

constexpr const char* kInvalidDecoderOutput = "Invalid decoder output";

// The arrays of one call, made once after the entry checks and reused by every evaluation.
struct WorkingSet {
    MultiArray targets{{1, 1}, MultiArrayDataType::int32};
    MultiArray targetLength{{1}, MultiArrayDataType::int32};
    MultiArray decoderStep;
    MultiArray tokenIdBacking{{1, 1, 1}, MultiArrayDataType::int32};
    MultiArray probabilityBacking{{1, 1, 1}, MultiArrayDataType::float32};
    MultiArray durationBacking{{1, 1, 1}, MultiArrayDataType::int32};
    // Where the joint network takes contiguous steps and frames come through time-major blocks,
    // one joint input per block row, whose encoder step is the row itself: no frame is copied.
    std::vector<ReusableJointInputProvider> rowInputs;
    // Otherwise the encoder step each frame is copied into, and the joint input over it.
    std::optional<MultiArray> encoderStep;
    std::optional<ReusableJointInputProvider> jointInput;

    WorkingSet(std::int64_t encoderHiddenSize, bool forNeuralEngine, const EncoderFrameView& frameView)
        : decoderStep(stepArray(ASRConstants::decoderHiddenSize, forNeuralEngine)) {
        // Each decoder run is given a single token, so the length stays 1 for the whole call.
        targetLength.setValue(0, 1);
        // The view has block rows to offer once its frames are packed, so decode must call
        // packTimeMajor first. With the padded layout the rows are ignored, since they are
        // contiguous and each frame has to be copied into a padded step instead.
        const auto rows = forNeuralEngine ? std::span<const MultiArray>() : frameView.blockRowArrays();
        if (!rows.empty()) {
            rowInputs.reserve(rows.size());
            // The inputs are all built over the same decoderStep, so one fill of that array serves
            // whichever row is evaluated next.
            for (const MultiArray& row : rows) rowInputs.emplace_back(row, decoderStep);
            // Leaves encoderStep and jointInput empty. The joint lambda tests rowInputs.empty()
            // before it dereferences them, so one of the two setups must be filled and not both.
            return;
        }
        encoderStep.emplace(stepArray(encoderHiddenSize, forNeuralEngine));
        jointInput.emplace(*encoderStep, decoderStep);
    }

    // A zero-filled float32 [1, size, 1]. The Neural Engine of Apple silicon reads the aligned,
    // tile-padded layout; elsewhere the padding would only spread every copy over 16 times the
    // memory, so the array is contiguous.
    static MultiArray stepArray(std::int64_t size, bool forNeuralEngine) {
        if (forNeuralEngine) return ANEMemoryUtils::createAlignedArray({1, size, 1}, MultiArrayDataType::float32, true);
        return MultiArray({1, size, 1}, MultiArrayDataType::float32);
    }
};

}  // namespace

TdtDecoderV3::TdtDecoderV3(ASRConfig config, TdtModelInference modelInference)
    : logger_("TDT"), config_(std::move(config)), modelInference_(std::move(modelInference)) {}

std::int64_t TdtDecoderV3::durationForBin(std::int64_t index, const std::vector<std::int64_t>& bins) {
    // The index comes from the joint network's output. A negative one has to be caught before the
    // cast to size_t, which would turn -1 into a huge index.
    if (index < 0 || index >= static_cast<std::int64_t>(bins.size())) {
        throw ASRError::processingFailed("Duration bin index out of range: " + std::to_string(index));
    }
    return bins[static_cast<std::size_t>(index)];
}

float TdtDecoderV3::clampProbability(float probability) {
    return TokenLanguageFilter::clampProbability(probability);
}

std::int64_t TdtDecoderV3::computeStartFrame(std::optional<std::int64_t> timeJump, std::int64_t frameAdjustment) {
    if (!timeJump) return frameAdjustment;
    if (*timeJump == 0 && frameAdjustment == 0) return ASRConstants::standardOverlapFrames;
    // A jump can be negative when the previous call stopped before its end, and an adjustment can
    // pull back further: 3 + (-10) = -7 becomes frame 0.
    return std::max<std::int64_t>(*timeJump + frameAdjustment, 0);
}

TdtHypothesis TdtDecoderV3::decode(const MultiArray& encoderOutput, std::int64_t encoderLength,
                                   std::int64_t audioFrameCount, const platform::ml::Model& decoderModel,
                                   const platform::ml::Model& jointModel, TdtDecoderState& decoderState,
                                   std::int64_t frameAdjustment, bool isFinalChunk, std::int64_t frameOffset,
                                   std::optional<Language> language, const TokenVocabulary* vocabulary,
                                   const std::set<std::int64_t>* punctuationTokenIds,
                                   std::optional<std::int64_t> emissionStartFrame,
                                   std::optional<std::int64_t> startFrame, std::stop_token stop) {
    const TdtConfig& tdt = config_.tdtConfig();
    const std::int64_t blankId = tdt.blankId;
    // Tested before the encoder output is looked at, so a malformed array with a length of 0 or 1
    // yields an empty hypothesis instead of an error.
    if (encoderLength < 2) return TdtHypothesis(decoderState);

    EncoderFrameView frameView(encoderOutput, encoderLength, config_.encoderHiddenSize());
    // This copy of the state shares the caller's LSTM arrays, which is why decoder runs on the
    // hypothesis also change the caller's arrays.
    TdtHypothesis hypothesis(decoderState);
    hypothesis.lastToken = decoderState.lastToken;

    const std::int64_t start = startFrame ? *startFrame : computeStartFrame(decoderState.timeJump, frameAdjustment);
    // The encoder output may cover more frames than the audio filled. With 20 encoder frames and
    // 10 audio frames the main loop stops after frame 9.
    const std::int64_t effectiveLength = std::min(encoderLength, audioFrameCount);
    // Returns a new hypothesis rather than the one above, so lastToken stays empty, and the
    // caller's state keeps its position even for a final chunk.
    if (start >= effectiveLength) return TdtHypothesis(decoderState);
    const std::int64_t lastFrame = effectiveLength - 1;

    // Time-major copies of the window's frames, so that each visited frame is one contiguous read.
    frameView.packTimeMajor();
    WorkingSet work(config_.encoderHiddenSize(), SystemInfo::isAppleSilicon(), frameView);
    TdtModelInference& inference = modelInference_;
    // Top-K lists serve the language filters alone. Requesting them without a language would also
    // make a joint network with an unpaired top-K output fail for no benefit.
    const bool includeTopK = language.has_value();

    std::optional<MultiArray> currentOutput = decoderState.predictorOutput;
    auto label = [&] { return hypothesis.lastToken.value_or(blankId); };

    // Runs the decoder on a token and takes its "decoder" output; the state it returns is the
    // hypothesis's from then on when `advance` is set.
    auto decoderRun = [&](std::int64_t token, bool advance) {
        if (!advance) {
            auto step = inference.runDecoder(token, *hypothesis.decState, decoderModel, work.targets, work.targetLength);
            return TdtModelInference::requiredMultiArray(*step.result, "decoder", kInvalidDecoderOutput);
        }
        // The state the step returns is the hypothesis's own, updated where it is.
        const auto result =
            inference.predictDecoder(token, *hypothesis.decState, decoderModel, work.targets, work.targetLength);
        // The output is checked before the LSTM update, so a result without it throws while the
        // hypothesis still holds its previous array handles.
        MultiArray output = TdtModelInference::requiredMultiArray(*result, "decoder", kInvalidDecoderOutput);
        hypothesis.decState->updateLstmState(*result);
        return output;
    };
    // The decoder output for the label: the current one, else a run whose output serves once.
    auto prepareDecoderStep = [&] {
        if (currentOutput) {
            TdtModelInference::prepareDecoderStep(*currentOutput, &work.decoderStep);
        } else {
            TdtModelInference::prepareDecoderStep(decoderRun(label(), false), &work.decoderStep);
        }
    };
    auto joint = [&](std::int64_t frame) {
        // The encoder step's data pointer and its stride along the hidden axis take the frame.
        JointDecision decision =
            work.rowInputs.empty()
                ? inference.runJoint(frameView, frame, work.decoderStep, jointModel, *work.encoderStep,
                                     work.encoderStep->dataAs<float>(), work.encoderStep->strides()[1],
                                     *work.jointInput, work.tokenIdBacking, work.probabilityBacking,
                                     work.durationBacking, includeTopK)
                : inference.runJointOnBlockRow(frameView, frame, work.decoderStep, jointModel, work.rowInputs,
                                               work.tokenIdBacking, work.probabilityBacking, work.durationBacking,
                                               includeTopK);
        // Clamped before the filters and the score see it; a NaN added to the score would make the
        // whole sum NaN.
        decision.probability = clampProbability(decision.probability);
        return decision;
    };
    // May replace the token and its probability but leaves durationIndex alone, so a substituted
    // token moves the position by the duration predicted for the original one.
    auto filter = [&](JointDecision& decision) {
        if (!language) return;
        const auto* ids = decision.topKIds ? &*decision.topKIds : nullptr;
        const auto* logits = decision.topKLogits ? &*decision.topKLogits : nullptr;
        TokenLanguageFilter::applyScriptFilter(decision.tokenId, decision.probability, ids, logits, language,
                                               vocabulary, blankId);
        // Works on the result of the script filter, so the order of the two calls matters.
        if (*language == Language::french && vocabulary && ids && logits) {
            TokenLanguageFilter::applyFrenchFilter(decision.tokenId, decision.probability, *ids, *logits, *vocabulary,
                                                   blankId);
        }
    };
    auto record = [&](std::int64_t token, float probability, std::int64_t globalFrame, std::int64_t duration) {
        // The comparison uses global frames and includes the boundary. With an offset of 100 and
        // an emission start of 103, a token at frame 2 (102) is suppressed and one at frame 3 is
        // emitted. Suppressed tokens add nothing to the score.
        if (!emissionStartFrame || globalFrame >= *emissionStartFrame) {
            hypothesis.ySequence.push_back(token);
            hypothesis.timestamps.push_back(globalFrame);
            hypothesis.tokenConfidences.push_back(probability);
            hypothesis.tokenDurations.push_back(duration);
            hypothesis.score += probability;
        } else {
            hypothesis.suppressedTokens.push_back(token);
            hypothesis.suppressedTimestamps.push_back(globalFrame);
        }
    };
    // A taken token feeds the decoder; its output is the current one and is kept in the state at once.
    auto take = [&](std::int64_t token) {
        // Suppressed tokens pass through here too, so the decoder's context and the carried last
        // token do not depend on the emission start.
        hypothesis.lastToken = token;
        MultiArray output = decoderRun(token, true);
        currentOutput = output;
        decoderState.predictorOutput = std::move(output);
    };
    // A blank of 0 frames must still move on by 1: it changes neither frame nor decoder step, so
    // the same evaluation would repeat forever. A token may stay, because feeding it changes the
    // decoder step.
    auto stepOf = [&](std::int64_t token, std::int64_t duration) {
        return token == blankId && duration == 0 ? 1 : duration;
    };

    // A state with neither a token nor an output is fresh. Its arrays are zeroed in place, which
    // also zeroes the hypothesis's, and one run on the blank supplies the first decoder output.
    // lastToken stays empty.
    if (!decoderState.lastToken && !decoderState.predictorOutput) {
        fill(decoderState.hiddenState, 0);
        fill(decoderState.cellState, 0);
        MultiArray output = decoderRun(blankId, true);
        currentOutput = output;
        decoderState.predictorOutput = std::move(output);
    }

    std::int64_t time = start;
    std::int64_t symbolsAtFrame = 0;
    std::int64_t lastEmissionFrame = -1;
    std::int64_t taken = 0;
    while (time < effectiveLength) {
        platform::throwIfCancelled(stop);
        prepareDecoderStep();

        JointDecision decision = joint(std::min(time, lastFrame));
        filter(decision);
        std::int64_t duration = durationForBin(decision.durationIndex, tdt.durationBins);
        // A second token of 0 frames on the same frame is given 1, so the position moves on.
        // Tokens found in the blank skip below need no such rule: with non-negative bins, the
        // blanks before them have already moved to a later frame.
        if (decision.tokenId != blankId && duration == 0 && time == lastEmissionFrame && symbolsAtFrame > 0) {
            duration = 1;
        }
        std::int64_t step = stepOf(decision.tokenId, duration);
        std::int64_t tokenFrame = time;
        std::int64_t next = time + step;

        // A run of blanks costs only joint evaluations on the same decoder step.
        while (decision.tokenId == blankId && next < effectiveLength) {
            platform::throwIfCancelled(stop);
            decision = joint(next);
            filter(decision);
            step = stepOf(decision.tokenId, durationForBin(decision.durationIndex, tdt.durationBins));
            tokenFrame = next;
            next += step;
        }

        // A token whose step reaches the effective length is neither recorded nor fed to the
        // decoder; only the overshoot survives in timeJump. With length 5, a token of 4 frames at
        // frame 3 gives next = 7 and a jump of 2.
        if (decision.tokenId != blankId && next < effectiveLength) {
            // Counts suppressed tokens as well. The token that exceeds the limit is dropped, but
            // the position still moves past it.
            if (++taken > tdt.maxTokensPerChunk) {
                time = next;
                break;
            }
            record(decision.tokenId, decision.probability, frameOffset + tokenFrame, step);
            take(decision.tokenId);
            if (tokenFrame == lastEmissionFrame) {
                ++symbolsAtFrame;
            } else {
                lastEmissionFrame = tokenFrame;
                symbolsAtFrame = 1;
            }
            // Forces the position one frame further, held at the last frame. Clearing the counters
            // lets the next token there count as the first, so zero-duration tokens on the last
            // frame can repeat until the token limit ends the loop.
            if (symbolsAtFrame >= tdt.maxSymbolsPerStep) {
                next = std::min(next + 1, lastFrame);
                symbolsAtFrame = 0;
                lastEmissionFrame = -1;
            }
        }
        time = next;
    }

    if (isFinalChunk) {
        const std::int64_t frameCount = frameView.count;
        // The passes look at the current frame, the last frame and the second-to-last in turn.
        const std::int64_t lastVisible = std::min(lastFrame, frameCount - 1);
        const std::int64_t secondToLast = std::min(std::max<std::int64_t>(effectiveLength - 2, 0), frameCount - 1);
        // The per-frame symbol limit doubles as the budget of flush passes; a run of blanks can
        // end them sooner.
        std::int64_t passesLeft = std::max<std::int64_t>(tdt.maxSymbolsPerStep, 0);
        std::int64_t consecutiveBlanks = 0;
        for (std::int64_t pass = 0; passesLeft > 0 && consecutiveBlanks < tdt.consecutiveBlankLimit; ++pass) {
            --passesLeft;
            platform::throwIfCancelled(stop);
            prepareDecoderStep();
            const std::array<std::int64_t, 3> frames{std::min(time, frameCount - 1), lastVisible, secondToLast};
            // Flush decisions are clamped like the others but skip the language filters. Here the
            // first of the three frames may lie past the effective length, as long as the encoder
            // output has it.
            const JointDecision decision = joint(frames[pass % 3]);
            const std::int64_t duration = durationForBin(decision.durationIndex, tdt.durationBins);
            if (decision.tokenId == blankId) {
                ++consecutiveBlanks;
            } else {
                // The position may already equal the effective length, so the timestamp is held to
                // the last real frame, whichever frame was evaluated.
                record(decision.tokenId, decision.probability, frameOffset + std::min(time, lastFrame), duration);
                take(decision.tokenId);
                consecutiveBlanks = 0;
            }
            // Moves at least 1 frame even when the recorded duration is 0, and stops at the
            // effective length.
            time = std::min(time + std::max<std::int64_t>(duration, 1), effectiveLength);
        }
        // lastToken is still written back below, so a later call with this state runs the decoder
        // on it rather than priming with the blank.
        currentOutput.reset();
        decoderState.predictorOutput.reset();
    }

    // The decoder output of the last taken token stays in the state (the loop stored it), so the
    // next call continues without running the decoder on the same token again.
    decoderState.hiddenState = hypothesis.decState->hiddenState;
    decoderState.cellState = hypothesis.decState->cellState;
    decoderState.lastToken = hypothesis.lastToken;
    const auto& punctuation = punctuationTokenIds ? *punctuationTokenIds : defaultPunctuationTokenIds();
    // Without the stored output, the next call has to run the decoder on the punctuation token
    // again before its first joint evaluation.
    if (hypothesis.lastToken && punctuation.contains(*hypothesis.lastToken)) decoderState.predictorOutput.reset();
    // The position is stored relative to this chunk's end: 0 when it stopped exactly there,
    // positive for an overshoot, negative when the token limit ended the loop early (151 - 200 =
    // -49).
    if (isFinalChunk) decoderState.timeJump.reset();
    else decoderState.timeJump = time - effectiveLength;
    return hypothesis;
}

ASRConfig v2DecoderConfig(const ASRConfig& config) {
    if (config.tdtConfig().blankId == 1024) return config;
    TdtConfig tdt = config.tdtConfig();
    tdt.blankId = 1024;
    // The arguments are positional and the later ones have defaults, so a setting left out here
    // would silently fall back to its default instead of following the source configuration.
    return ASRConfig(config.sampleRate(), std::move(tdt), config.encoderHiddenSize(), config.parallelChunkConcurrency(),
                     config.streamingEnabled(), config.streamingThreshold(), config.melChunkContextOverride(),
                     config.dualDecodeArbitration(), config.seamGapRepair(), config.seamGapRepairMinGapSeconds());
}

}  // namespace coravox
