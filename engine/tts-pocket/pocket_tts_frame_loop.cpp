/*
 * Drives one chunk from its conditioned cache to audio frames. Each pass runs a flow step, tests
 * its end-of-speech logit, turns the hidden output into a latent, decodes that to samples and
 * yields them, and the latent then becomes the next step's input. The stop rule holds the budget
 * and the first detection, while the cache, Mimi state and random generator carry over from step
 * to step.
 */
#include "engine/tts-pocket/pocket_tts_frame_loop.h"

#include <algorithm>
#include <utility>

#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_latent_sampling.h"
#include "engine/tts-pocket/pocket_tts_records.h"
#include "engine/tts-pocket/pocket_tts_streaming_generator.h"
#include "engine/tts-pocket/pocket_tts_text_chunking.h"

namespace coravox::PocketTtsSynthesizer {

std::string wordStartMarked(std::string_view prepared) {
    static constexpr std::string_view mark = "\u2581";
    std::string marked(mark);
    // The mark takes three UTF-8 bytes: "a b" becomes 8 bytes and 9 are reserved. Text with many
    // blanks can still grow past this.
    marked.reserve(prepared.size() * 2 + mark.size());
    for (const char c : prepared) {
        if (c == ' ') {
            marked += mark;
        } else {
            marked += c;
        }
    }
    return marked;
}

std::vector<std::int64_t> preparedTokenIds(std::string_view prepared, const SentencePieceTokenizer& tokenizer) {
    // Without this, an empty text would still be encoded as a lone mark.
    if (prepared.empty()) return {};
    return tokenizer.viterbiEncode(wordStartMarked(prepared));
}

// The inner maximum keeps the budget at 0, not below, when the position is already past the cache
// length.
FrameStopRule::FrameStopRule(std::int64_t position, std::string_view plannedText, std::int64_t extraFrames)
    : position_(position),
      budget_(std::min(frameLimit(plannedText),
                       std::max<std::int64_t>(0, PocketTtsConstants::kvCacheMaxLen - position))),
      stopAfter_(extraFrames + PocketTtsConstants::extraFramesAfterDetection) {}

bool FrameStopRule::endsAt(std::int64_t step, float eosLogit, const AppLogger& logger,
                           std::string_view eosLinePrefix) {
    if (!eosStep_ && eosLogit > PocketTtsConstants::eosThreshold) {
        logger.info(std::string(eosLinePrefix) + " EOS at step " + std::to_string(step));
        eosStep_ = step;
    }
    // With detection at step 10 and stopAfter_ 3, steps 10 to 12 still yield frames and step 13
    // ends the loop.
    return eosStep_ && step >= *eosStep_ + stopAfter_;
}

void FrameStopRule::checkCapacity() const { checkCacheCapacity(budget_, position_, eosStep_, stopAfter_); }

bool runFrameLoop(KVCacheState& cache, const std::vector<float>& bosEmbedding, const FrameLoopModels& models,
                  const FrameLoopChunk& chunk, MimiState& mimiState, SeededRNG& rng, const AppLogger& logger,
                  const std::stop_token& stop, const FrameContinuation& continuation) {
    // Built before the first step, because the budget counts from the position that conditioning
    // left.
    FrameStopRule rule(cachePosition(cache.positions), chunk.plannedText, chunk.extraFrames);

    platform::ml::MultiArray input =
        models.flowlmLayerKeys->vCacheKeys ? latentInputArray(bosEmbedding) : nanLatentArray();
    for (std::int64_t step = 0; step < rule.budget(); ++step) {
        if (stop.stop_requested()) break;
        auto [hidden, eos] = runFlowLMStep(input, *models.bosEmb, cache, *models.stepModel, *models.flowlmLayerKeys);
        if (rule.endsAt(step, eos, logger, chunk.eosLinePrefix)) break;
        const auto latent = flowDecode(hidden, *models.flowModel, models.temperature, rng);
        auto samples = decodeMimi(latent, mimiState, *models.mimiModel, *models.mimiKeys);
        // A frame the consumer will not read any more is dropped by the stream.
        continuation.yield(
            AudioFrame{std::move(samples), step, chunk.chunkIndex, chunk.chunkCount, chunk.utteranceIndex});
        input = latentInputArray(latent);
    }

    // A stopped chunk may lack its end of speech, so it returns before the capacity check can
    // throw.
    if (stop.stop_requested()) return false;
    rule.checkCapacity();
    return true;
}

}  // namespace coravox::PocketTtsSynthesizer
