/*
 * Appends converted audio, clears a recogniser's running state and drains leftover samples in
 * windows of one fixed size. All state sits in the caller's vectors, and processRemainingAudio can
 * empty the same buffer that appendAudio fills.
 */
#include "engine/streaming/common/streaming_asr_utils.h"

#include <algorithm>

namespace coravox::StreamingAsrUtils {

void appendAudio(const platform::PcmBuffer& buffer, const AudioConverter& converter, std::vector<float>& to) {
    // The conversion is complete before `to` is touched, so a throw here cannot leave half the
    // samples behind.
    const std::vector<float> samples = converter.resampleBuffer(buffer);
    to.insert(to.end(), samples.begin(), samples.end());
}

void resetSharedState(std::vector<float>& audioBuffer, std::vector<std::int64_t>& accumulatedTokenIds,
                      std::int64_t& processedChunks) {
    audioBuffer.clear();
    accumulatedTokenIds.clear();
    processedChunks = 0;
}

bool processRemainingAudio(std::vector<float>& audioBuffer, std::int64_t chunkSamples, std::int64_t shiftSamples,
                           const std::function<void(std::span<const float>)>& processChunk) {
    if (audioBuffer.empty()) return false;
    const auto chunk = static_cast<std::size_t>(chunkSamples < 0 ? 0 : chunkSamples);
    // A shift of 0 or less becomes 1; otherwise the loop below would never shorten the buffer.
    const auto shift = static_cast<std::size_t>(std::max<std::int64_t>(shiftSamples, 1));
    // Strictly greater: a buffer of exactly one window skips the loop and goes out once, below.
    // With window and shift 400, 900 samples shrink to 500, then 100, which is padded.
    while (chunk > 0 && audioBuffer.size() > chunk) {
        processChunk(std::span<const float>(audioBuffer.data(), chunk));
        // Erased only after processChunk returned, which is what keeps a failed window in the
        // buffer. The min stops the erase at the end when the shift is longer than the audio held.
        audioBuffer.erase(audioBuffer.begin(), audioBuffer.begin() + static_cast<std::ptrdiff_t>(std::min(shift, audioBuffer.size())));
    }
    if (audioBuffer.size() < chunk) audioBuffer.resize(chunk, 0.0f);
    processChunk(std::span<const float>(audioBuffer.data(), chunk));
    audioBuffer.clear();
    return true;
}

std::string decodeTokens(const std::vector<std::int64_t>& ids, const Tokenizer& tokenizer) {
    return tokenizer.decode(ids);
}

}  // namespace coravox::StreamingAsrUtils
