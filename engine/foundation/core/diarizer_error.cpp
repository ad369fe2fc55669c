/*
 * Composes the description of a DiarizerError once, at construction, from its kind.
 */
#include "engine/foundation/core/diarizer_error.h"

namespace coravox {

// Only processingFailed includes the message: "no frames" gives "Processing failed: no frames".
// The switch has no default, so a kind added without a case here would leave what() returning an
// empty string.
DiarizerError::DiarizerError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {
    switch (kind_) {
    case Kind::processingFailed: description_ = "Processing failed: " + message_; break;
    case Kind::notInitialized: description_ = "Diarization system not initialized. Call initialize() first."; break;
    case Kind::modelDownloadFailed: description_ = "Failed to download required models."; break;
    case Kind::modelCompilationFailed: description_ = "Failed to compile CoreML models."; break;
    case Kind::embeddingExtractionFailed: description_ = "Failed to extract speaker embedding from audio."; break;
    case Kind::invalidAudioData: description_ = "Invalid audio data provided."; break;
    case Kind::memoryAllocationFailed: description_ = "Failed to allocate ANE-aligned memory."; break;
    case Kind::invalidArrayBounds: description_ = "Array bounds exceeded for zero-copy view."; break;
    }
}

}  // namespace coravox
