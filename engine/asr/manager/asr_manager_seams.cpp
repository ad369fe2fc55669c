// Window seams of the sliding-window recogniser: the last word of the
// previous tokens is decoded again, and the seam keeps one copy of it.

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/asr/manager/asr_manager.h"
#include "engine/asr/manager/asr_manager_loaded.h"
#include "engine/asr/windows/window_seams.h"
#include "engine/foundation/core/asr_constants.h"

namespace coravox {

using namespace WindowSeams;

// Decodes one window that follows previousTokens. previousTimestamps count frames of the whole
// recording, while the frames decoded and returned here count from the window's start, so the
// caller has to add windowStartFrame. The caller must also remove the returned number of previous
// tokens itself; the list passed in is not changed.
AsrManager::WindowTranscriptionResult AsrManager::transcribeWindow(
    const std::vector<float>& windowSamples, TdtDecoderState& decoderState,
    const std::vector<std::int64_t>& previousTokens, const std::optional<std::vector<std::int64_t>>& previousTimestamps,
    std::int64_t windowStartFrame, bool isFinalChunk, std::optional<Language> language, const std::stop_token& stop) {
    const bool hasPrevious = !previousTokens.empty();
    // Only a window without previous tokens is rounded up to whole encoder frames; a later one
    // keeps its exact sample count as the valid length.
    auto [framed, validLength] = padToEncoderFrame(windowSamples, !hasPrevious);
    const auto window = padAudioIfNeeded(std::move(framed), ASRConstants::maxModelSamples);

    std::optional<std::size_t> wordStart;
    std::optional<std::int64_t> wordStartFrame;
    std::vector<std::string> previousTexts;
    // One index is used for both tokens and timestamps, so the lists must match in length.
    // Otherwise no word is decoded again and only the duplicate search below handles the seam.
    if (hasPrevious && previousTimestamps && previousTimestamps->size() == previousTokens.size()) {
        previousTexts = tokenTexts(previousTokens);
        wordStart = lastWordStartIndex(previousTexts);
        // A lone word is decoded again like any last word, or its copy in this window stays.
        if (!wordStart && !previousTexts.empty() && isWordStart(previousTexts, 0)) wordStart = 0;
        if (wordStart) wordStartFrame = (*previousTimestamps)[*wordStart];
    }
    const auto boundary =
        computeEmissionBoundary(hasPrevious, previousTokens, previousTimestamps, windowStartFrame, wordStartFrame);
    // The carried state has already taken in the word that is about to be decoded again, so the
    // decoder starts from a fresh one.
    if (boundary.emissionStartFrame) decoderState = TdtDecoderState::make(decoderLayerCount());

    auto [hypothesis, encoderSequenceLength] =
        executeMLInference(window, validLength, std::nullopt, decoderState, 0, isFinalChunk, 0, language,
                           boundary.emissionStartFrame, boundary.startFrame, stop);
    // Tokens, frames and confidences are parallel lists: what is dropped from the front of one
    // must be dropped from the others.
    auto tokens = hypothesis.ySequence;
    auto frames = hypothesis.timestamps;
    auto confidences = hypothesis.tokenConfidences;

    // The count is capped at the list's size, so a list shorter than the count ends up empty.
    const auto dropFront = [](auto& list, std::int64_t count) {
        list.erase(list.begin(), list.begin() + std::min<std::int64_t>(count, static_cast<std::int64_t>(list.size())));
    };
    std::vector<std::int64_t> baseTokens = previousTokens;
    std::optional<std::vector<std::int64_t>> baseTimestamps = previousTimestamps;
    std::int64_t dropPrevious = 0;
    const bool reconciled = boundary.emissionStartFrame && wordStart && previousTimestamps;
    if (reconciled) {
        // Shifted onto the recording's frames to compare with previousTimestamps: frame 5 of a
        // window starting at frame 100 becomes 105.
        std::vector<std::int64_t> globalFrames(frames);
        for (auto& frame : globalFrames) frame += windowStartFrame;
        const auto decision = reconcileWindowSeam(
            previousTokens, *previousTimestamps, *wordStart, tokens, globalFrames, tokenTexts(tokens), previousTexts,
            tokenTexts(hypothesis.suppressedTokens), hypothesis.suppressedTimestamps, seamSlackFrames,
            seamToleranceFrames);
        if (decision.dropCurrent > 0) {
            dropFront(tokens, decision.dropCurrent);
            dropFront(frames, decision.dropCurrent);
            dropFront(confidences, decision.dropCurrent);
        }
        // The word decoded again was settled by the reconciliation, so the duplicate check sees
        // only what came before it. With five previous tokens and a word start at 3, tokens 0 to 2
        // remain.
        baseTokens.resize(*wordStart);
        baseTimestamps->resize(*wordStart);
        dropPrevious = decision.dropPrevious;
        if (decision.dropPrevious > 0 || decision.dropCurrent > 0) {
            logger_.debug("Window seam: dropped " + std::to_string(decision.dropPrevious) +
                          " trailing previous token(s), " + std::to_string(decision.dropCurrent) +
                          " leading current token(s)");
        }
    }
    // After a lone word was decoded again the base is empty, and there is nothing left to compare.
    if (!baseTokens.empty() && !tokens.empty()) {
        // Stays unset without previous timestamps, as there would be no frames to compare these
        // with.
        std::optional<std::vector<std::int64_t>> matchFrames;
        if (baseTimestamps) {
            matchFrames = frames;
            for (auto& frame : *matchFrames) frame += windowStartFrame;
        }
        const auto tolerance = boundary.emissionStartFrame ? matchToleranceWithEmissionStart
                                                           : matchToleranceWithoutEmissionStart;
        // After the reconciliation every repeat at the seam is paired, once and in order; a search
        // of its own would pair a word said again with its earlier copy. Only a doubled
        // punctuation mark is left to drop then.
        auto [remaining, removed] = removeDuplicateTokenSequence(
            baseTokens, tokens, reconciled ? 0 : overlapSearchLength, baseTimestamps, matchFrames, tolerance,
            punctuationTokenIds(), reconciled ? 0 : config_.tdtConfig().boundarySearchFrames,
            [this](const std::string& line) { logger_.debug(line); });
        // The remaining tokens are already shortened; frames and confidences still have to follow
        // by the same count.
        tokens = std::move(remaining);
        if (removed > 0) {
            dropFront(frames, removed);
            dropFront(confidences, removed);
        }
    }
    return {std::move(tokens), std::move(frames), std::move(confidences), encoderSequenceLength, dropPrevious};
}

}  // namespace coravox
