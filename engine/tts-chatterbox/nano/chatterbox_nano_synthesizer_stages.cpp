/*
 * Binds the flow and vocoder stages of ChatterboxStages to this synthesizer's models, voice and
 * bucket sizes; the random state is passed on by reference, so draws made there advance the
 * caller's stream.
 */
#include "engine/tts-chatterbox/chatterbox_flow_vocoder.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_synthesizer.h"
#include "platform/ml/model.h"

namespace coravox {

platform::ml::MultiArray ChatterboxNanoSynthesizer::runFlow(std::span<const std::int64_t> tokens,
                                                            std::uint64_t& rng) const {
    return ChatterboxStages::runFlow(*models_.flow, *models_.voice, tokens, geometry_.flowTokenBucket,
                                     geometry_.melFrameBucket, rng);
}

std::vector<float> ChatterboxNanoSynthesizer::runVocoder(const platform::ml::MultiArray& mel,
                                                         std::int64_t frameCount, std::uint64_t& rng) const {
    // The prompt length goes in as a token count, not as mel frames, and the bucket is the one
    // runFlow uses.
    return ChatterboxStages::runVocoder(*models_.vocoder, mel,
                                        static_cast<std::int64_t>(models_.voice->promptTokens.size()), frameCount,
                                        geometry_.melFrameBucket, rng);
}

}  // namespace coravox
