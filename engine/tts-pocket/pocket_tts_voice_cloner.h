#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-pocket/pocket_tts_constants_bundle.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"

// Turns a short recording into an audio-prompt voice through the Mimi encoder, and keeps such
// voices as flat files of little-endian floats (rows of 1024, no header). Holds no state.
namespace coravox::PocketTtsVoiceCloner {

inline constexpr std::int64_t sampleRate = 24000;
inline constexpr std::int64_t frameSize = 1920;
inline constexpr std::int64_t encoderInputSamples = 240000;
inline constexpr std::int64_t maxVoiceFrames = 125;
inline constexpr double minDurationSeconds = 1.0;
inline constexpr double maxDurationSeconds = 10.0;

// The row width the projection works on and a voice file's row width.
inline constexpr std::int64_t embeddingDim = 1024;
inline constexpr std::int64_t projectionLatentDim = 32;
inline constexpr std::int64_t projectionFloats = embeddingDim * projectionLatentDim;

// Moves encoder rows into a pack's speaker space: rows × encoderRecoverPinv (1024 × 32), then
// × transpose(targetProj) (targetProj is 1024 × 32, row j makes output value j). Both row-major.
struct SpeakerProjection {
    std::vector<float> encoderRecoverPinv;
    std::vector<float> targetProj;

    // Throws PocketTTSError::processingFailed unless both hold exactly 32768 floats.
    SpeakerProjection(std::vector<float> encoderRecoverPinv, std::vector<float> targetProj);
};

// Category "PocketTtsVoiceCloner" under the default subsystem; made once.
const AppLogger& logger();

// Mono samples at 24 kHz. Throws processingFailed for under 1.0 s, a missing or malformed
// "conditioning" output, an extraction of the wrong size, or a projection with a width other
// than 1024; the encoder's own errors pass unchanged.
PocketTtsVoiceData cloneVoice(const std::vector<float>& samples, const platform::ml::Model& encoder,
                              const std::optional<SpeakerProjection>& projection = std::nullopt);
// loadAudioSamples, then the above.
PocketTtsVoiceData cloneVoice(const std::filesystem::path& file, const platform::ml::Model& encoder,
                              const std::optional<SpeakerProjection>& projection = std::nullopt);

// Any file the converter reads, as mono 32-bit floats at 24 kHz. Throws processingFailed
// "Failed to load audio file: " + the cause (an empty file included).
std::vector<float> loadAudioSamples(const std::filesystem::path& file);

// Writes the prompt's floats beside the file and renames them over it (PocketTtsFiles::
// replaceFile), so a failed write keeps the file as it was. A new file is readable by its owner
// only; a replaced one keeps its mode. Write errors pass unchanged.
void saveVoice(const PocketTtsVoiceData& voice, const std::filesystem::path& file);
// Reads a saved voice back; throws processingFailed for a size not in whole rows or over 125
// rows, the read error otherwise.
PocketTtsVoiceData loadVoice(const std::filesystem::path& file);

// ---- Steps, public for their tests ----

// 240000 values: the first min(count, 240000) samples, zeros after.
std::vector<float> padOrTruncate(const std::vector<float>& samples);
// Rows 0..frames-1 of a [1, T, D] array (float16 or float32, dense or strided), flat.
std::vector<float> extractConditioning(const platform::ml::MultiArray& conditioning, std::int64_t frames,
                                       std::int64_t dim);
// frames × 1024 rows through the projection. Throws processingFailed when rows.size() is not
// frames × 1024.
std::vector<float> applySpeakerProjection(const std::vector<float>& rows, std::int64_t frames,
                                          const SpeakerProjection& projection);

}  // namespace coravox::PocketTtsVoiceCloner
