/*
 * Turns an error kind and its detail into the final message once, at construction, so reading the
 * message later builds no string.
 */
#include "engine/diarization-streaming/sortformer_error.h"

namespace coravox {

namespace {

std::string describe(SortformerError::Kind kind, const std::string& detail) {
    using Kind = SortformerError::Kind;
    switch (kind) {
        case Kind::modelLoadFailed: return "Failed to load Sortformer model: " + detail;
        case Kind::preprocessorFailed: return "Preprocessor failed: " + detail;
        case Kind::inferenceFailed: return "Inference failed: " + detail;
        case Kind::invalidState: return "Invalid state: " + detail;
        case Kind::configurationError: return "Configuration error: " + detail;
        case Kind::insufficientChunkLength: return "Insufficient chunk length: " + detail;
        case Kind::insufficientPredsLength: return "Insufficient preds length: " + detail;
        // This case and the next drop `detail`, as their factories pass an empty one.
        case Kind::notInitialized: return "Sortformer diarizer not initialized. Call initialize() first.";
        case Kind::invalidAudioData: return "Invalid audio data provided.";
    }
    return "Invalid state: " + detail;
}

}  // namespace

// Members initialize in declaration order, so describe() reads the filled `detail_`, not the
// moved-from parameter.
SortformerError::SortformerError(Kind kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)), description_(describe(kind_, detail_)) {}

}  // namespace coravox
