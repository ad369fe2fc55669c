#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/text/tokenizer.h"
#include "platform/audio/pcm_buffer.h"

namespace coravox::StreamingAsrUtils {

// Stateless helpers for recognisers that gather audio and token ids between
// calls; the caller owns every buffer they change.

// Converts the buffer and appends its samples; on a conversion failure
// (AudioConverterError) the array is unchanged.
void appendAudio(const platform::PcmBuffer& buffer, const AudioConverter& converter, std::vector<float>& to);

void resetSharedState(std::vector<float>& audioBuffer, std::vector<std::int64_t>& accumulatedTokenIds,
                      std::int64_t& processedChunks);

// Flushes what is left at the end of a stream: every full window of `chunkSamples` samples, each
// followed by a move of `shiftSamples` (at least one sample), then the rest padded with zeros to
// one window; each window goes to `processChunk` (a blocking call) and the buffer ends empty.
// False, without a call, for an empty buffer. When `processChunk` throws, the error passes on and
// the buffer keeps the failed window and what follows (a padded rest keeps its zeros), so that a
// retry picks up where the stream stopped.
bool processRemainingAudio(std::vector<float>& audioBuffer, std::int64_t chunkSamples, std::int64_t shiftSamples,
                           const std::function<void(std::span<const float>)>& processChunk);

// Exactly what the tokenizer decodes for the ids.
std::string decodeTokens(const std::vector<std::int64_t>& ids, const Tokenizer& tokenizer);

}  // namespace coravox::StreamingAsrUtils
