#include "engine/tts-pocket/pocket_tts_streaming_generator.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <string>
#include <string_view>

#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_latent_sampling.h"
#include "engine/tts-pocket/pocket_tts_records.h"

namespace coravox::PocketTtsSynthesizer {

namespace {

// The tokenizer marks word starts with U+2581: one before the text and one for every blank.
std::string pocketWordStartMarked(std::string_view prepared) {
    static constexpr std::string_view mark = "\u2581";
    std::string marked(mark);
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

}  // namespace

platform::ml::MultiArray nanLatentArray() {
    platform::ml::MultiArray array({1, 1, PocketTtsConstants::latentDim}, platform::ml::MultiArrayDataType::float32);
    std::fill_n(array.dataAs<float>(), PocketTtsConstants::latentDim, std::bit_cast<float>(0x7FC00000u));
    return array;
}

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
    std::lock_guard lock(mutex_);
    try {
        for (std::size_t i = 0; i < chunks_.size(); ++i) {
            if (!runChunk(static_cast<std::int64_t>(i), chunks_[i], continuation)) break;
        }
    } catch (...) {
        continuation.finish(std::current_exception());
        return;
    }
    continuation.finish();
}

bool StreamingGenerator::runChunk(std::int64_t chunkIndex, const TextChunk& chunk,
                                  const FrameContinuation& continuation) {
    const std::stop_token stop = continuation.stopToken();
    if (stop.stop_requested()) return false;

    const auto [prepared, extra] = prepareText(chunk.text, chunk.isMidSentence, language_);
    const std::string chunkNumber = std::to_string(chunkIndex + 1);
    logger().info("Stream chunk " + chunkNumber + "/" + std::to_string(chunkCount_) + ": '" + prepared + "'");

    std::vector<std::int64_t> ids;
    if (!prepared.empty()) ids = constants_.tokenizer.viterbiEncode(pocketWordStartMarked(prepared));
    const auto embeddings = embedTokens(ids, constants_);

    KVCacheState cache = prefillKVCache(voiceData_, embeddings, constants_.bosBeforeVoice, *condModel_, condLayerKeys_,
                                        condPrefillModel_.get(), condPrefillLayerKeys_, useCondPrefill_);
    const std::int64_t position = cachePosition(cache.positions);
    const std::int64_t room = std::max<std::int64_t>(0, PocketTtsConstants::kvCacheMaxLen - position);
    const std::int64_t budget = std::min(frameLimit(chunk.text), room);

    platform::ml::MultiArray input =
        flowlmLayerKeys_.vCacheKeys ? latentInputArray(constants_.bosEmbedding) : nanLatentArray();
    std::optional<std::int64_t> eosStep;
    for (std::int64_t step = 0; step < budget; ++step) {
        if (stop.stop_requested()) break;
        auto [hidden, eos] = flowLMStep(input, cache);
        if (!eosStep && eos > PocketTtsConstants::eosThreshold) {
            logger().info("Stream chunk " + chunkNumber + " EOS at step " + std::to_string(step));
            eosStep = step;
        }
        if (eosStep && step >= *eosStep + extra + PocketTtsConstants::extraFramesAfterDetection) break;
        const auto latent = flowDecode(hidden);
        auto samples = decodeAudio(latent);
        // A frame the consumer will not read any more is dropped by the stream.
        continuation.yield(AudioFrame{std::move(samples), step, chunkIndex, chunkCount_, std::nullopt});
        input = latentInputArray(latent);
    }

    if (stop.stop_requested()) return false;
    checkCacheCapacity(budget, position, eosStep,
                       extra + PocketTtsConstants::extraFramesAfterDetection);
    return true;
}

std::pair<platform::ml::MultiArray, float> StreamingGenerator::flowLMStep(const platform::ml::MultiArray& input,
                                                                          KVCacheState& kvState) {
    return runFlowLMStep(input, bosEmb_, kvState, *stepModel_, flowlmLayerKeys_);
}

std::vector<float> StreamingGenerator::flowDecode(const platform::ml::MultiArray& hidden) {
    return PocketTtsSynthesizer::flowDecode(hidden, *flowModel_, temperature_, rng_);
}

std::vector<float> StreamingGenerator::decodeAudio(const std::vector<float>& latent) {
    return decodeMimi(latent, mimiState_, *mimiModel_, mimiKeys_);
}

}  // namespace coravox::PocketTtsSynthesizer
