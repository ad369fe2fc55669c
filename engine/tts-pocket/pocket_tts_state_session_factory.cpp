/*
 * Builds a started session for the stateful placement from what a model store holds. The arguments
 * and the runtime are checked first, then the store is read, then the decoder's initial state and
 * the start embedding are derived, and finally everything is moved into the session, which is
 * started before the caller sees it.
 */
#include "engine/tts-pocket/pocket_tts_state_session_factory.h"

#include <array>
#include <cstring>
#include <filesystem>

#include "engine/foundation/ml/sampling_temperature.h"
#include "engine/foundation/system/system_info.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_constants_bundle.h"
#include "engine/tts-pocket/pocket_tts_generation_step.h"
#include "engine/tts-pocket/pocket_tts_latent_sampling.h"
#include "engine/tts-pocket/pocket_tts_model_store.h"
#include "engine/tts-pocket/pocket_tts_session.h"
#include "engine/tts-pocket/pocket_tts_state_engine.h"
#include "platform/crypto/secure_random.h"

namespace coravox::PocketTtsSynthesizer {

namespace {

// A given seed is used as it stands, 0 included. Otherwise the random bytes are copied into the
// integer; their order doesn't matter, as any bit pattern is a valid seed.
std::uint64_t pocketStateSessionSeed(std::optional<std::uint64_t> seed) {
    if (seed) return *seed;
    std::array<std::uint8_t, sizeof(std::uint64_t)> bytes{};
    platform::fillSecureRandom(bytes);
    std::uint64_t drawn = 0;
    std::memcpy(&drawn, bytes.data(), bytes.size());
    return drawn;
}

}  // namespace

std::shared_ptr<PocketTtsSession> makeStateSession(const std::shared_ptr<PocketTtsModelStore>& store,
                                                   const PocketTtsVoiceData& voiceData, float temperature,
                                                   std::optional<std::uint64_t> seed, PocketTtsLanguage language,
                                                   std::int64_t maxTokensPerChunk) {
    if (!store) throw PocketTTSError::processingFailed("PocketTtsSynthesizer requires a model store context.");
    // Refuses NaN, infinity and negative values with std::invalid_argument, unlike the
    // PocketTTSError thrown by the checks around it.
    requireSamplingTemperature("PocketTTS", temperature);
    if (!SystemInfo::capabilities().macOS15OrLater) {
        throw PocketTTSError::processingFailed(
            "PocketTTS `.aneState` placement requires a model runtime with stateful predictions and multifunction "
            "models.");
    }

    PocketTtsConstantsBundle constants = store->constants();
    PocketTtsStateModels stateModels = store->stateModels();
    PocketTtsModelStore::ModelPtr mimiModel = store->mimiDecoder();
    PocketTtsMimiKeys mimiKeys = store->mimiDecoderKeys();
    const std::filesystem::path repoDir = store->repoDir();

    // Both values are derived before the call below, because it moves mimiKeys and constants away
    // and C++ doesn't fix the order in which arguments are evaluated.
    MimiState mimiState = initialMimiState(repoDir, mimiKeys);
    platform::ml::MultiArray bosEmb = bosEmbeddingArray(constants.bosEmbedding);

    auto session = PocketTtsSession::makeAneState(temperature, std::move(stateModels), voiceData, std::move(mimiState),
                                                  std::move(constants), std::move(mimiModel), std::move(mimiKeys),
                                                  std::move(bosEmb), pocketStateSessionSeed(seed), language,
                                                  maxTokensPerChunk);
    session->start();
    return session;
}

}  // namespace coravox::PocketTtsSynthesizer
