/*
 * Forwards the flow and vocoder stages to ChatterboxStages, filling in the models, voice and
 * bucket sizes held by the synthesizer, while `rng` stays the caller's and is passed by reference
 * so both stages can continue one random stream.
 */
#include "engine/tts-chatterbox/chatterbox_flow_vocoder.h"
#include "engine/tts-chatterbox/chatterbox_synthesizer.h"
#include "platform/ml/model.h"

namespace coravox {

platform::ml::MultiArray ChatterboxSynthesizer::runFlow(std::span<const std::int64_t> speechTokens,
                                                        std::uint64_t& rng) const {
    return ChatterboxStages::runFlow(*models_.flow, *models_.voice, speechTokens, geometry_.flowTokenBucket,
                                     geometry_.melFrameBucket, rng);
}

std::vector<float> ChatterboxSynthesizer::runVocoder(const platform::ml::MultiArray& mel, std::int64_t frameCount,
                                                     std::uint64_t& rng) const {
    // The voice's prompt length is read here, so callers pass just the mel and its frame count.
    return ChatterboxStages::runVocoder(*models_.vocoder, mel,
                                        static_cast<std::int64_t>(models_.voice->promptTokens.size()), frameCount,
                                        geometry_.melFrameBucket, rng);
}

}  // namespace coravox
