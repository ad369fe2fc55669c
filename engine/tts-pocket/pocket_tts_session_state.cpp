// The session's chunk generation for the stateful placement: the cache lives inside the stateful
// bundle, filled once with the voice and restored from a half-precision snapshot for every chunk.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_frame_loop.h"
#include "engine/tts-pocket/pocket_tts_latent_sampling.h"
#include "engine/tts-pocket/pocket_tts_records.h"
#include "engine/tts-pocket/pocket_tts_session.h"
#include "engine/tts-pocket/pocket_tts_text_chunking.h"

namespace coravox {

namespace {

// The start embedding followed by the voice prompt's rows. A start embedding of another width
// would shift every prompt row, and a short prompt would reach the model as zeros: both are
// refused before the engine is touched, as the cache-carrying path does.
std::vector<float> pocketStateVoiceRows(const std::optional<std::vector<float>>& bosBeforeVoice,
                                        const PocketTtsVoiceData& voice) {
    // Only the cloned-voice branch of stateVoiceSnapshot() comes here, so a pack without this
    // constant can still speak with a stored cache or with no voice.
    if (!bosBeforeVoice) {
        throw PocketTTSError::processingFailed(
            "PocketTTS cloned-voice prefill requires bos_before_voice constant. Re-download the language pack "
            "(Coravox #592 fix).");
    }
    constexpr auto row = static_cast<std::size_t>(PocketTtsConstants::transformerDim);
    const std::vector<float>& bos = *bosBeforeVoice;
    if (bos.size() != row) {
        throw PocketTTSError::processingFailed("bos_before_voice has " + std::to_string(bos.size()) +
                                               " floats, expected 1024");
    }
    const auto promptLength = static_cast<std::size_t>(voice.promptLength);
    // The division rounds down, so a partial last row does not count: 4095 floats hold 3 whole
    // rows, and a promptLength of 4 is refused. Dividing also keeps promptLength * row from
    // overflowing in the test.
    if (promptLength > voice.audioPrompt.size() / row) {
        throw PocketTTSError::processingFailed("PocketTTS voice prompt has " + std::to_string(voice.audioPrompt.size()) +
                                               " floats, expected at least " + std::to_string(promptLength * row));
    }
    std::vector<float> rows;
    rows.reserve((promptLength + 1) * row);
    rows.insert(rows.end(), bos.begin(), bos.end());
    // Takes exactly promptLength rows and leaves out floats past them, so the row count the caller
    // passes to prefill() stays right.
    rows.insert(rows.end(), voice.audioPrompt.begin(),
                voice.audioPrompt.begin() + static_cast<std::ptrdiff_t>(promptLength * row));
    return rows;
}

}  // namespace

PocketTtsStateEngine::Fp16Snapshot PocketTtsSession::fp16VoiceSnapshot(
    const std::vector<PocketTtsVoiceCacheSnapshot::LayerCache>& layers, std::int64_t seqLen,
    std::int64_t modelLayers) {
    return coravox::fp16VoiceSnapshot(layers, seqLen, modelLayers);
}

// Builds the engine on first use and keeps it, so the chunks of a session share one engine and its
// cache. A throw leaves stateEngine_ empty.
PocketTtsStateEngine& PocketTtsSession::stateEngine() {
    if (stateEngine_) return *stateEngine_;
    if (!stateModels_) throw PocketTTSError::processingFailed("PocketTTS state session missing multifunction models");
    stateEngine_.emplace(*stateModels_, transformerLayers(language_));
    return *stateEngine_;
}

// Works out the voice's cache once per session. A stored cache wins over a prompt and needs no
// engine run; a voice without prompt rows is the engine's reset state; a prompt is run through the
// engine. The last two overwrite the engine's cache, so the caller must restore() before feeding
// text.
const PocketTtsStateEngine::Fp16Snapshot& PocketTtsSession::stateVoiceSnapshot(PocketTtsStateEngine& engine) {
    if (stateVoiceSnapshot_) return *stateVoiceSnapshot_;
    if (!stateVoiceData_) throw PocketTTSError::processingFailed("PocketTTS state session missing voice data");
    const PocketTtsVoiceData& voice = *stateVoiceData_;

    PocketTtsStateEngine::Fp16Snapshot snapshot;
    if (voice.cacheSnapshot) {
        snapshot = fp16VoiceSnapshot(voice.cacheSnapshot->layers, voice.cacheSnapshot->cacheSeqLen,
                                     transformerLayers(language_));
    } else if (voice.promptLength < 1) {
        engine.reset();
        snapshot = engine.snapshot();
    } else {
        const std::vector<float> rows = pocketStateVoiceRows(constants_.bosBeforeVoice, voice);
        engine.reset();
        // One row more than the prompt, for the start embedding: 125 prompt frames prefill 126
        // rows.
        engine.prefill(rows, voice.promptLength + 1);
        snapshot = engine.snapshot();
    }
    // Stored only once complete: a throw above keeps the member empty, so no half-made snapshot is
    // reused.
    stateVoiceSnapshot_ = std::move(snapshot);
    logger().info("Session state voice snapshot ready at position " +
                  std::to_string(static_cast<std::int64_t>(stateVoiceSnapshot_->position)));
    return *stateVoiceSnapshot_;
}

void PocketTtsSession::generateChunkWithState(const std::string& text, bool isMidSentence, std::int64_t chunkIndex,
                                              std::int64_t chunkCount, std::int64_t utteranceIndex) {
    using namespace PocketTtsSynthesizer;

    PocketTtsStateEngine& engine = stateEngine();
    const PocketTtsStateEngine::Fp16Snapshot& snapshot = stateVoiceSnapshot(engine);

    const auto [prepared, extra] = prepareText(text, isMidSentence, language_);
    const std::string chunkLabel = std::to_string(chunkIndex);
    logger().info("Session chunk " + chunkLabel + " (state): '" + prepared + "'");

    const std::vector<std::int64_t> ids = preparedTokenIds(prepared, constants_.tokenizer);
    std::vector<float> rows;
    rows.reserve(ids.size() * static_cast<std::size_t>(PocketTtsConstants::embeddingDim));
    for (const std::vector<float>& embedding : embedTokens(ids, constants_)) {
        rows.insert(rows.end(), embedding.begin(), embedding.end());
    }

    // Back to the voice alone, whatever the previous chunk left in the cache.
    engine.restore(snapshot);
    // The rows hold one embedding per token id, so the id count is the row count. They follow the
    // restored voice, which makes position() below voice plus text.
    engine.prefill(rows, static_cast<std::int64_t>(ids.size()));
    const auto position = static_cast<std::int64_t>(engine.position());
    logger().info("State KV prefilled to position " + std::to_string(position));

    // Needs the position after the prefill, since the room left in the cache bounds the budget. At
    // position 512 of 512 the budget is 0, the loop runs no step and checkCapacity() throws.
    FrameStopRule rule(position, text, extra);
    const std::string eosLinePrefix = "Session chunk " + chunkLabel + " (state)";

    // The first step is fed the start embedding, each later one the latent of the step before.
    std::vector<float> input = constants_.bosEmbedding;
    for (std::int64_t step = 0; step < rule.budget(); ++step) {
        // Checked between steps: a stop that comes during a step still lets that step's frame out.
        if (stopRequested()) break;
        // Drawn here, on the session's own noise source, before the step runs.
        const std::vector<float> noise = flowNoise(temperature_, rng_);
        PocketTtsStateEngine::GenerateResult generated = engine.generate(input, noise);
        // Asked before decoding, so the step that ends the chunk yields no frame and does not
        // advance mimiState_.
        if (rule.endsAt(step, generated.eosLogit, logger(), eosLinePrefix)) break;
        std::vector<float> samples = decodeMimi(generated.latent, mimiState_, *mimiModel_, mimiKeys_);
        frameContinuation_.yield(AudioFrame{std::move(samples), step, chunkIndex, chunkCount, utteranceIndex});
        // Moved only after the decoder has read it.
        input = std::move(generated.latent);
    }

    // A stopped chunk may simply be incomplete, so it must not reach the check that reports an
    // exhausted cache.
    if (stopRequested()) return;
    rule.checkCapacity();
}

}  // namespace coravox
