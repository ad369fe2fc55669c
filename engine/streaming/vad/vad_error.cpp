/*
 * Builds the detector's errors through factory functions, with the full description text composed
 * once at construction so that reading it later needs no allocation.
 */
#include "engine/streaming/vad/vad_error.h"

#include <utility>

namespace coravox {

VadError::VadError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {
    switch (kind_) {
    // Reads message_, since the message parameter was moved from in the initializer list.
    case Kind::modelProcessingFailed: description_ = "Model processing failed: " + message_; break;
    case Kind::notInitialized: description_ = "VAD system not initialized"; break;
    case Kind::modelLoadingFailed: description_ = "Failed to load VAD model"; break;
    }
}

VadError VadError::modelProcessingFailed(std::string message) {
    return VadError(Kind::modelProcessingFailed, std::move(message));
}

VadError VadError::notInitialized() { return VadError(Kind::notInitialized, {}); }

VadError VadError::modelLoadingFailed() { return VadError(Kind::modelLoadingFailed, {}); }

}  // namespace coravox
