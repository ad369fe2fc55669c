/*
 * Turns a list of text chunks into audio frames. run walks the chunks in order under a lock, and
 * runChunk prepares one chunk's text, embeds it, builds a key/value cache from the voice and the
 * embeddings, and hands that cache to runFrameLoop. The cache is local to the chunk, while
 * mimiState_ and rng_ are members that the next chunk picks up where the last one left them, so
 * the order of the chunks affects the sound. A stop and an exception both leave the walk early,
 * and run then finishes the continuation.
 */
#include "engine/tts-pocket/pocket_tts_streaming_generator.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <string>
#include <string_view>

#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_frame_loop.h"
#include "engine/tts-pocket/pocket_tts_latent_sampling.h"
#include "engine/tts-pocket/pocket_tts_records.h"

namespace coravox::PocketTtsSynthesizer {

platform::ml::MultiArray nanLatentArray() {
    platform::ml::MultiArray array({1, 1, PocketTtsConstants::latentDim}, platform::ml::MultiArrayDataType::float32);
    // bit_cast fixes the exact bit pattern, which the standard library's own quiet NaN does not
    // promise. The count matches the shape, since 1 * 1 * latentDim is latentDim.
    std::fill_n(array.dataAs<float>(), PocketTtsConstants::latentDim, std::bit_cast<float>(0x7FC00000u));
    return array;
}

// chunkCount labels the log lines and frames, while run is bounded by chunks_.size(), so the
// caller passes two values that agree.
StreamingGenerator::StreamingGenerator(PocketTtsConstantsBundle constants, PocketTtsVoiceData voiceData,
                                       std::vector<TextChunk> chunks, float temperature, ModelPtr condModel,
                                       ModelPtr prefillModel, bool useCondPrefill, ModelPtr stepModel,
                                       ModelPtr flowModel, ModelPtr mimiModel, PocketTtsLayerKeys condLayerKeys,
                                       std::optional<PocketTtsLayerKeys> condPrefillLayerKeys,
                                       PocketTtsLayerKeys flowlmLayerKeys, PocketTtsMimiKeys mimiKeys,
                                       MimiState mimiState, platform::ml::MultiArray bosEmb, std::uint64_t seed,
                                       std::int64_t chunkCount, PocketTtsLanguage language)
    : constants_(std::move(constants)),
      voiceData_(std::move(voiceData)),
      chunks_(std::move(chunks)),
      condModel_(std::move(condModel)),
      condPrefillModel_(std::move(prefillModel)),
      useCondPrefill_(useCondPrefill),
      stepModel_(std::move(stepModel)),
      flowModel_(std::move(flowModel)),
      mimiModel_(std::move(mimiModel)),
      condLayerKeys_(std::move(condLayerKeys)),
      condPrefillLayerKeys_(std::move(condPrefillLayerKeys)),
      flowlmLayerKeys_(std::move(flowlmLayerKeys)),
      mimiKeys_(std::move(mimiKeys)),
      mimiState_(std::move(mimiState)),
      bosEmb_(std::move(bosEmb)),
      rng_(seed),
      chunkCount_(chunkCount),
      temperature_(temperature),
      language_(language) {}

void StreamingGenerator::run(const FrameContinuation& continuation) {
    // Held for the whole run, because the frame loop works on mimiState_ and rng_; a second caller
    // waits here.
    std::lock_guard lock(mutex_);
    try {
        for (std::size_t i = 0; i < chunks_.size(); ++i) {
            // A stop breaks out to the plain finish below, so the consumer sees it as a normal end
            // and not as an error.
            if (!runChunk(static_cast<std::int64_t>(i), chunks_[i], continuation)) break;
        }
    } catch (...) {
        continuation.finish(std::current_exception());
        // Without this return the continuation would be finished a second time.
        return;
    }
    continuation.finish();
}

bool StreamingGenerator::runChunk(std::int64_t chunkIndex, const TextChunk& chunk,
                                  const FrameContinuation& continuation) {
    const std::stop_token stop = continuation.stopToken();
    // Checked before any work, so a stop between chunks costs no log line and no conditioning.
    if (stop.stop_requested()) return false;

    const auto [prepared, extra] = prepareText(chunk.text, chunk.isMidSentence, language_);
    const std::string chunkNumber = std::to_string(chunkIndex + 1);
    logger().info("Stream chunk " + chunkNumber + "/" + std::to_string(chunkCount_) + ": '" + prepared + "'");

    const auto embeddings = embedTokens(preparedTokenIds(prepared, constants_.tokenizer), constants_);
    KVCacheState cache = prefillKVCache(voiceData_, embeddings, constants_.bosBeforeVoice, *condModel_, condLayerKeys_,
                                        condPrefillModel_.get(), condPrefillLayerKeys_, useCondPrefill_);
    // The loop borrows raw pointers to members, which outlive this call.
    const FrameLoopModels models{stepModel_.get(), &flowlmLayerKeys_, &bosEmb_, flowModel_.get(),
                                 mimiModel_.get(), &mimiKeys_,        temperature_};
    const FrameLoopChunk frames{chunk.text, extra, chunkIndex, chunkCount_, std::nullopt, "Stream chunk " + chunkNumber};
    return runFrameLoop(cache, constants_.bosEmbedding, models, frames, mimiState_, rng_, logger(), stop, continuation);
}

}  // namespace coravox::PocketTtsSynthesizer
