#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/audio_converter.h"
#include "engine/foundation/tokenizer.h"
#include "platform/audio/pcm_buffer.h"

namespace coravox::StreamingAsrUtils {

// Stateless helpers for recognisers that gather audio and token ids between
// calls; the caller owns every buffer they change.

// Converts the buffer and appends its samples; on a conversion failure
// (AudioConverterError) the array is unchanged.
void appendAudio(const platform::PcmBuffer& buffer, const AudioConverter& converter, std::vector<float>& to);

void resetSharedState(std::vector<float>& audioBuffer, std::vector<std::int64_t>& accumulatedTokenIds,
                      std::int64_t& processedChunks);

// Flushes what is left at the end of a stream: pads the buffer with zeros to
// `chunkSamples`, hands its first `chunkSamples` samples to `processChunk`
// (a blocking call) and empties the buffer. False, without a call, for an
// empty buffer. When `processChunk` throws, the error passes on and the
// buffer keeps its padded contents.
bool processRemainingAudio(std::vector<float>& audioBuffer, std::int64_t chunkSamples,
                           const std::function<void(std::span<const float>)>& processChunk);

// Exactly what the tokenizer decodes for the ids.
std::string decodeTokens(const std::vector<std::int64_t>& ids, const Tokenizer& tokenizer);

}  // namespace coravox::StreamingAsrUtils
