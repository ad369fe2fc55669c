/*
 * Composes the description once, on construction, so that what() can later hand out a stored
 * string without allocating.
 */
#include "engine/diarization/offline_diarization_error.h"

namespace coravox {

OfflineDiarizationError::OfflineDiarizationError(Kind kind, std::string message)
    : kind_(kind), message_(std::move(message)) {
    // Reads message_, since the parameter has been moved from. A Kind without a case here would
    // leave the description empty.
    switch (kind_) {
    case Kind::modelNotLoaded: description_ = "Model not loaded: " + message_; break;
    case Kind::invalidConfiguration: description_ = "Invalid configuration: " + message_; break;
    case Kind::invalidBatchSize: description_ = "Invalid batch size: " + message_; break;
    case Kind::processingFailed: description_ = "Processing failed: " + message_; break;
    case Kind::exportFailed: description_ = "Failed to export data: " + message_; break;
    case Kind::noSpeechDetected: description_ = "No speech detected in audio"; break;
    }
}

}  // namespace coravox
