/*
 * Transcribes audio under three rival plans for placing the chunk boundaries and keeps the plan
 * whose early chunks compare best. Chunk 0 is decoded once; up to three chunks after it are
 * decoded under each plan, and token counts, mean confidences and agreement decide between A, B
 * and C. The chosen plan alone is then decoded to its end. Its lists are merged from left to
 * right, sorted by time and passed through the word-level merge, in sequence on a single manager.
 */
#include "engine/asr/windows/dual_decode_arbitration.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "engine/asr/manager/asr_manager.h"
#include "engine/asr/windows/chunk_processor.h"
#include "platform/concurrency/cancellation_error.h"

namespace coravox {

namespace {

constexpr std::int64_t kFrameSamples = ChunkProcessor::frameSamples;
// The most audio, in samples, that a plan B chunk takes in ahead of its start. It equals seven
// frames of 1280 samples; a cap that split a frame would upset the frame offset computed in
// decodeProbeChunk.
constexpr std::int64_t kWarmupCap = 8960;
constexpr std::int64_t kProbeDepth = 3;

struct PlanTally {
    std::int64_t count = 0;
    float confidenceSum = 0;

    void add(const std::vector<ChunkToken>& tokens) {
        count += static_cast<std::int64_t>(tokens.size());
        for (const ChunkToken& token : tokens) confidenceSum += token.confidence;
    }
    float mean() const {
        // Minus infinity avoids a division by zero and keeps an empty plan from winning on
        // confidence, since it is never greater than another mean.
        return count < 1 ? -std::numeric_limits<float>::infinity() : confidenceSum / static_cast<float>(count);
    }
};

// The shortest text that reads back as the same float, always with a
// fractional part or an exponent ("1.0", "0.25", "-inf").
std::string floatText(float value) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, end);
    // The letters catch exponents, "inf" and "nan" as well as the point, so 1 becomes "1.0" while
    // "1e-05" and "-inf" stay as they are.
    if (text.find_first_of(".ein") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

DualDecodeProbe arbitrateDualDecodeProbe(const std::vector<std::vector<ChunkToken>>& listsA,
                                         const std::vector<std::vector<ChunkToken>>& listsB,
                                         const std::vector<std::vector<ChunkToken>>& listsC, double overlapSeconds) {
    PlanTally a, b, c;
    for (const auto& list : listsA) a.add(list);
    for (const auto& list : listsB) b.add(list);
    for (const auto& list : listsC) c.add(list);

    DualDecodeProbe probe;
    probe.countA = a.count;
    probe.countB = b.count;
    probe.countC = c.count;
    probe.meanA = a.mean();
    probe.meanB = b.mean();
    probe.meanC = c.mean();
    // With no tokens from plan A there is nothing to divide by, so the ratios keep their initial
    // values, and choice C is ruled out below.
    if (a.count > 0) {
        probe.ratioB = static_cast<float>(b.count) / static_cast<float>(a.count);
        probe.ratioC = static_cast<float>(c.count) / static_cast<float>(a.count);
    }

    // Half the overlap in whole frames: 2.0 s gives 25 frames and a tolerance of 12.
    const std::int64_t tolerance = static_cast<std::int64_t>(overlapSeconds / 0.08) / 2;
    std::int64_t agreeing = 0;
    for (std::size_t j = 0; j < listsA.size(); ++j) {
        const std::vector<ChunkToken> none;
        const std::vector<ChunkToken>& other = j < listsC.size() ? listsC[j] : none;
        for (const ChunkToken& token : listsA[j]) {
            // Matching is not one to one: a single token of C can confirm several equal tokens of
            // A. A chunk that C lacks confirms none.
            const bool found = std::any_of(other.begin(), other.end(), [&](const ChunkToken& candidate) {
                return candidate.token == token.token && std::abs(candidate.timestamp - token.timestamp) <= tolerance;
            });
            if (found) ++agreeing;
        }
    }
    if (a.count > 0) probe.agreementC = static_cast<float>(agreeing) / static_cast<float>(a.count);

    // C must find clearly more tokens while repeating most of A's at nearly the same confidence.
    // With 20 tokens in A, 24 in C and 15 confirmed, the ratio is 1.2 and the agreement 0.75,
    // which passes if the means differ by no more than 0.03 either way. C is tested first, so it
    // wins when B qualifies too.
    if (a.count > 0 && probe.ratioC >= 1.15f && probe.agreementC >= 0.75f && probe.meanC >= probe.meanA - 0.03f &&
        probe.meanC <= probe.meanA + 0.03f) {
        probe.choice = 'C';
    } else if (probe.ratioB >= 0.6f && probe.ratioB <= 0.9f && probe.meanB > probe.meanA + 0.001f) {
        // B wins with fewer but surer tokens: 14 against 20 is a ratio of 0.7, and its mean must
        // exceed A's by more than 0.001. Whatever meets neither rule stays with A.
        probe.choice = 'B';
    } else {
        probe.choice = 'A';
    }
    return probe;
}

std::string dualDecodeProbeLine(const DualDecodeProbe& p) {
    return "[dual-decode probe] A=(n=" + std::to_string(p.countA) + ", conf=" + floatText(p.meanA) +
           ") B=(n=" + std::to_string(p.countB) + ", conf=" + floatText(p.meanB) + ") C=(n=" +
           std::to_string(p.countC) + ", conf=" + floatText(p.meanC) + ") B/A=" + floatText(p.ratioB) +
           " C/A=" + floatText(p.ratioC) + " C-agree=" + floatText(p.agreementC) + " -> " + p.choice;
}

void ChunkProcessor::reportProgress(std::int64_t index, const ProgressHandler& progressHandler, std::int64_t total) {
    if (!progressHandler) return;
    // The total is plan A's chunk count, and the chosen plan may be longer. With a total of 4,
    // index 4 would give 1.25, hence the cap at 1.
    progressHandler(std::min(static_cast<double>(index + 1) / static_cast<double>(total), 1.0));
}

std::vector<ChunkToken> ChunkProcessor::decodeProbeChunk(std::int64_t start, std::int64_t chunkSamples,
                                                         std::int64_t warmupSamples, std::int64_t effectiveEnd,
                                                         const ChunkWindowDecoder& decoder) const {
    const std::int64_t total = totalSamples_;
    std::int64_t length = std::max(kFrameSamples, chunkSamples - warmupSamples);
    std::int64_t context = warmupSamples;
    const std::int64_t audioEnd = std::min(total, effectiveEnd);
    // The final chunk reaches back before its start to fill the window; it stays the final one
    // even when that makes it end at the effective end, short of the audio's end.
    bool extendedFinal = false;
    // In frames, with a window of 100, a start of 300 and audio ending at 340, 40 frames remain
    // and the room is 60. Context becomes 60 and length 40, so the window covers 240 to 340.
    // Rounding the room down keeps length from falling short of the remaining audio.
    if (total <= start + length && start > 0 && audioEnd - start > 0) {
        const std::int64_t room = floorToFrame(chunkSamples - (audioEnd - start));
        if (room != 0) {
            context = std::max(warmupSamples, std::min(floorToFrame(start), room));
            length = std::max(kFrameSamples, chunkSamples - context);
            extendedFinal = true;
        }
    }
    const std::int64_t chunkEnd = start + length;
    const bool isFinal = chunkEnd >= total || extendedFinal;
    std::int64_t end = std::min(chunkEnd, total);
    if (isFinal) end = std::min(end, effectiveEnd);
    // A final chunk that starts at or after the effective end has nothing left to decode, and the
    // decoder is not called.
    if (end <= start) return {};

    ChunkWindow window;
    // Context never exceeds start, because the callers cap the warm-up at start and the reach-back
    // is capped there too; the read position therefore cannot go negative.
    window.samples = readSamples(start - context, end - (start - context));
    window.isFinalChunk = isFinal;
    window.frameOffset = (start - context) / kFrameSamples;
    if (context > 0) {
        // The absolute frame of the chunk's own start, whereas frameOffset above counts from the
        // first context sample.
        window.emissionStartFrame = start / kFrameSamples;
        window.startFrame = 0;
    }
    if (window.samples.empty()) return {};
    return chunkTokensFromDecode(decoder(window), MisalignedDecode::fail);
}

std::vector<ChunkToken> ChunkProcessor::dualDecodeTokens(const ChunkWindowDecoder& decoder,
                                                         const ChunkVocabulary& vocabulary,
                                                         const ProgressHandler& progressHandler,
                                                         std::stop_token stop) const {
    const std::int64_t window = chunkWindowSamples(false);
    // The lower bound of one frame keeps the stride positive even if the overlap is as long as the
    // window.
    const std::int64_t stride = floorToFrame(std::max(window - overlapSamples(window), kFrameSamples));
    const std::int64_t effectiveEnd = effectiveEndSample();
    const std::vector<ChunkStartDecision> planA = quietChunkStarts(window, stride, false);
    const std::vector<ChunkStartDecision> planB = quietChunkStarts(window, stride, true);
    const std::vector<ChunkStartDecision> planC = uniformChunkStarts(stride);
    const auto planCount = static_cast<std::int64_t>(planA.size());
    auto decode = [&](std::int64_t start, std::int64_t warmup) {
        return decodeProbeChunk(start, window, warmup, effectiveEnd, decoder);
    };

    // Relies on plan A having at least one chunk. These tokens open the result whichever plan wins
    // and take no part in the comparison.
    std::vector<std::vector<ChunkToken>> lists{decode(planA.front().start, 0)};
    reportProgress(0, progressHandler, planCount);

    const std::int64_t depth = std::min(planCount - 1, kProbeDepth);
    std::vector<std::vector<ChunkToken>> listsA, listsB, listsC;
    for (std::int64_t i = 1; i <= depth; ++i) {
        platform::throwIfCancelled(stop);
        const auto index = static_cast<std::size_t>(i);
        const std::int64_t startA = planA[index].start;
        listsA.push_back(decode(startA, 0));
        // A plan whose chunk coincides with plan A's reuses its tokens.
        if (index < planB.size()) {
            const ChunkStartDecision& b = planB[index];
            const std::int64_t warmup = b.useWarmupPrefix ? std::min(b.start, kWarmupCap) : 0;
            // An equal start is not enough for reuse: with a warm-up the window holds different
            // audio and has to be decoded again.
            listsB.push_back(b.start == startA && warmup == 0 ? listsA.back() : decode(b.start, warmup));
        } else {
            listsB.push_back(listsA.back());
        }
        if (index < planC.size() && planC[index].start != startA) {
            listsC.push_back(decode(planC[index].start, 0));
        } else {
            // Each round adds exactly one list per plan, even where C has run out of chunks, so
            // that equal indexes keep referring to the same chunk number in the comparison.
            listsC.push_back(listsA.back());
        }
    }

    const DualDecodeProbe probe = arbitrateDualDecodeProbe(listsA, listsB, listsC, overlapSeconds_);
    logger_.debug(dualDecodeProbeLine(probe));
    const auto& chosenLists = probe.choice == 'C' ? listsC : probe.choice == 'B' ? listsB : listsA;
    lists.insert(lists.end(), chosenLists.begin(), chosenLists.end());
    // The probed chunks are reported together once the choice is made. With 10 chunks, progress
    // goes from 0.1 straight to 0.4.
    if (depth >= 1) reportProgress(depth, progressHandler, planCount);

    const auto& plan = probe.choice == 'C' ? planC : probe.choice == 'B' ? planB : planA;
    for (std::size_t i = static_cast<std::size_t>(depth) + 1; i < plan.size(); ++i) {
        platform::throwIfCancelled(stop);
        const std::int64_t warmup =
            probe.choice == 'B' && plan[i].useWarmupPrefix ? std::min(plan[i].start, kWarmupCap) : 0;
        lists.push_back(decode(plan[i].start, warmup));
        reportProgress(static_cast<std::int64_t>(i), progressHandler, planCount);
    }

    // Used with a stable sort, so tokens on the same frame, such as pieces of one word, keep their
    // order.
    auto byTime = [](const ChunkToken& a, const ChunkToken& b) { return a.timestamp < b.timestamp; };
    if (lists.size() == 1) {
        std::vector<ChunkToken> tokens = std::move(lists.front());
        std::stable_sort(tokens.begin(), tokens.end(), byTime);
        return tokens;
    }
    const auto wordStarts = wordStartTokenIds(vocabulary);
    const auto caseFolded = caseFoldedTokenMap(vocabulary);
    std::vector<ChunkToken> merged = lists.front();
    // Each merge takes the result so far as its left side, so the lists must be in chunk order.
    for (std::size_t i = 1; i < lists.size(); ++i) merged = mergeChunkTokens(merged, lists[i], wordStarts, caseFolded);
    std::stable_sort(merged.begin(), merged.end(), byTime);
    return wordLevelSeamMerge(merged, vocabulary);
}

ASRResult ChunkProcessor::processWithDualDecodeArbitration(AsrManager& asrManager,
                                                           const std::vector<AsrManager*>& workers,
                                                           std::int64_t decoderLayers, std::int64_t modelInputSamples,
                                                           std::chrono::steady_clock::time_point startTime,
                                                           const ProgressHandler& progressHandler,
                                                           std::optional<Language> language,
                                                           std::stop_token stop) const {
    // Decoding is sequential, so one worker is enough and the first is taken. Vocabulary and
    // result still come from asrManager.
    AsrManager& decoding = workers.empty() ? asrManager : *workers.front();
    // Holding the shared pointer keeps the vocabulary alive for the whole decode; a null one is
    // replaced by an empty vocabulary below.
    const std::shared_ptr<const AsrManager::Vocabulary> vocabulary = asrManager.vocabulary();
    const std::vector<ChunkToken> tokens =
        dualDecodeTokens(windowDecoder(decoding, decoderLayers, modelInputSamples, language),
                         vocabulary ? *vocabulary : ChunkVocabulary{}, progressHandler, stop);
    return resultFrom(asrManager, tokens, startTime);
}

}  // namespace coravox
