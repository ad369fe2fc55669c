/*
 * Helps streaming recognisers gather samples, flush the last partial chunk, reset between streams
 * and decode token ids. No state is kept here; everything lives in the caller's buffers and
 * counters.
 */
#include "engine/foundation/streaming_asr_utils.h"

namespace coravox::StreamingAsrUtils {

void appendAudio(const platform::PcmBuffer& buffer, const AudioConverter& converter, std::vector<float>& to) {
    // Converting into a separate vector first means a throw happens before `to` is touched.
    const std::vector<float> samples = converter.resampleBuffer(buffer);
    to.insert(to.end(), samples.begin(), samples.end());
}

void resetSharedState(std::vector<float>& audioBuffer, std::vector<std::int64_t>& accumulatedTokenIds,
                      std::int64_t& processedChunks) {
    audioBuffer.clear();
    accumulatedTokenIds.clear();
    processedChunks = 0;
}

bool processRemainingAudio(std::vector<float>& audioBuffer, std::int64_t chunkSamples,
                           const std::function<void(std::span<const float>)>& processChunk) {
    if (audioBuffer.empty()) return false;
    // A negative size counts as 0, because a direct cast to size_t would give a huge length.
    const auto chunk = static_cast<std::size_t>(chunkSamples < 0 ? 0 : chunkSamples);
    // Only a shorter buffer is resized: 100 samples grow to 400, while 900 stay and the span below
    // takes the first 400.
    if (audioBuffer.size() < chunk) audioBuffer.resize(chunk, 0.0f);
    processChunk(std::span<const float>(audioBuffer.data(), chunk));
    // Clearing comes after the call because the span points into this buffer; it also discards
    // samples beyond the chunk.
    audioBuffer.clear();
    return true;
}

std::string decodeTokens(const std::vector<std::int64_t>& ids, const Tokenizer& tokenizer) {
    return tokenizer.decode(ids);
}

}  // namespace coravox::StreamingAsrUtils
