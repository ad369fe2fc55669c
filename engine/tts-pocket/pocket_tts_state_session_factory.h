#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/foundation/core/engine_enums.h"
#include "engine/tts-pocket/pocket_tts_records.h"

namespace coravox {

class PocketTtsSession;

namespace PocketTtsSynthesizer {

// A started session for the stateful placement, whose cache lives inside the stateful flow-LM
// bundle: gathers the constants, both bundle functions, the Mimi decoder and its keys and the
// pack's folder from `store`, then starts the session. The voice is conditioned by the session on
// its first chunk, not here. Without a seed, 8 bytes from the secure random source seed it.
// Throws processingFailed("PocketTtsSynthesizer requires a model store context.") for a null
// store and the placement message on a runtime without stateful predictions (both before the
// store is read), the store's errors unchanged, and the session's rejection of
// `maxTokensPerChunk`. Logs nothing.
std::shared_ptr<PocketTtsSession> makeStateSession(const std::shared_ptr<PocketTtsModelStore>& store,
                                                   const PocketTtsVoiceData& voiceData, float temperature,
                                                   std::optional<std::uint64_t> seed, PocketTtsLanguage language,
                                                   std::int64_t maxTokensPerChunk);

}  // namespace PocketTtsSynthesizer

}  // namespace coravox
