/*
 * Works out how many KV cache positions a voice takes, how many text tokens a chunk may then have,
 * and whether a finished chunk stopped because the cache ran out. The last two measure against the
 * same fixed capacity and report trouble by throwing PocketTTSError. Apart from the shared logger
 * nothing is kept between calls, so results depend on the arguments alone.
 */
#include "engine/tts-pocket/pocket_tts_records.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "engine/tts-pocket/pocket_tts_constants_bundle.h"

namespace coravox::PocketTtsSynthesizer {

const AppLogger& logger() {
    static const AppLogger instance("PocketTtsSynthesizer");
    return instance;
}

std::int64_t voiceCachePosition(const PocketTtsVoiceData& voiceData) {
    // A snapshot takes precedence: once there is one, promptLength is not read.
    if (!voiceData.cacheSnapshot) {
        // The start position after the prompt; saturated rather than wrapped.
        if (voiceData.promptLength < 1) return 0;
        return voiceData.promptLength == std::numeric_limits<std::int64_t>::max() ? voiceData.promptLength
                                                                                  : voiceData.promptLength + 1;
    }
    const auto& snapshot = *voiceData.cacheSnapshot;
    if (snapshot.layers.empty()) return snapshot.cacheSeqLen;
    // Starts from a real offset instead of 0, so offsets that are all negative stay negative and
    // effectiveMaxTokens rejects them.
    std::int64_t largest = snapshot.layers.front().offset;
    for (const auto& layer : snapshot.layers) largest = std::max(largest, layer.offset);
    return largest;
}

std::int64_t effectiveMaxTokens(std::int64_t maxTokensPerChunk, std::int64_t voiceCachePosition) {
    const std::int64_t capacity = PocketTtsConstants::kvCacheMaxLen;
    if (maxTokensPerChunk < 1) {
        throw PocketTTSError::processingFailed("PocketTTS maxTokensPerChunk must be greater than zero");
    }
    if (voiceCachePosition < 0) {
        throw PocketTTSError::processingFailed("PocketTTS voice cache position cannot be negative");
    }
    // One position stays free for the first generated frame.
    if (voiceCachePosition >= capacity - 1) {
        throw PocketTTSError::processingFailed("PocketTTS voice conditioning uses " + std::to_string(voiceCachePosition) +
                                               " of " + std::to_string(capacity) +
                                               " cache positions, leaving too little room for generation");
    }
    // At position 126 of 512 there are 512 - 1 - 126 = 385 places, so a limit of 512 becomes 385
    // while a limit of 50 stays 50. The check above keeps the result at 1 or more.
    return std::min(capacity - 1 - voiceCachePosition, maxTokensPerChunk);
}

void checkCacheCapacity(std::int64_t framesGenerated, std::int64_t conditionedPosition,
                        std::optional<std::int64_t> eosStep, std::int64_t extraFrames) {
    const std::int64_t capacity = PocketTtsConstants::kvCacheMaxLen;
    std::int64_t room = 0;
    // A position so negative that the room leaves the 64-bit range matches no frame count.
    if (__builtin_sub_overflow(capacity, conditionedPosition, &room)) return;
    if (room < 0) room = 0;
    // Only an exact match means a full cache: from position 400 the room is 112, so 111 frames
    // stopped for some other reason.
    if (framesGenerated != room) return;
    if (eosStep) {
        std::int64_t end = 0;
        // A sum beyond the 64-bit range is past every frame count, or before it when negative.
        const bool overflow = __builtin_add_overflow(*eosStep, extraFrames, &end);
        // With 112 frames and 2 extra, an end of speech at step 110 is complete (110 + 2 = 112),
        // but one at step 111 needs 113 and still throws.
        const bool reachedEnd = overflow ? extraFrames < 0 : framesGenerated >= end;
        if (reachedEnd) return;
    }
    throw PocketTTSError::processingFailed(
        "PocketTTS generation exhausted the KV cache before completing the text: conditioning ended at position " +
        std::to_string(conditionedPosition) + ", capacity " + std::to_string(capacity));
}

}  // namespace coravox::PocketTtsSynthesizer
